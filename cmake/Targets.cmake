# Helpers shared by the targets of the project.

# Collects the .cpp files of the named folders under src/, with the rooms inside them, into OUT.
function(qv_collect_sources out)
  set(result)
  foreach(folder IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp)
    list(APPEND result ${found})
  endforeach()
  list(SORT result)
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Our own code builds without warnings; dependency headers come in as SYSTEM through their targets.
function(qv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # g++ 12 at -O2/-O3 reports impossible overlaps and sizes inside std::string concatenation and
    # assignment (GCC PR 105329, PR 105651), depending on what it inlines.
    target_compile_options(${target} PRIVATE -Wno-restrict -Wno-stringop-overflow)
    # The same inlining at -O3 gives false array-bounds reports on "<" + std::string(...); the
    # Debug builds (-O1, sanitizers) keep the warning.
    target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Wno-array-bounds>)
    if(QV_PRECOMPILED_HEADERS)
      # <bits/char_traits.h> turns these warnings off for its copies and searches with pragmas,
      # which a precompiled header loses (cmake/BuildSpeed.cmake).
      target_compile_options(${target} PRIVATE -Wno-stringop-overread -Wno-array-bounds)
    endif()
  endif()
endfunction()

# Copies Roboto (Debian) and the icon font (npm, see scripts/setup) into <build>/Fonts/.
# A font that is not installed is left out with a warning: the program falls back to the
# built-in font, and scripts/setup installs them all.
function(qv_copy_fonts target)
  set(fonts_dir $<TARGET_FILE_DIR:${target}>/Fonts)
  set(roboto /usr/share/fonts/truetype/roboto/unhinted/RobotoTTF)
  set(candidates
    ${roboto}/Roboto-Regular.ttf ${roboto}/Roboto-Medium.ttf ${roboto}/Roboto-Bold.ttf
    ${CMAKE_SOURCE_DIR}/.deps/npm/node_modules/@fortawesome/fontawesome-free/webfonts/fa-solid-900.ttf)
  set(fonts)
  foreach(font IN LISTS candidates)
    if(EXISTS ${font})
      list(APPEND fonts ${font})
    else()
      message(WARNING "Font not installed, run scripts/setup: ${font}")
    endif()
  endforeach()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${fonts_dir}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${fonts} ${fonts_dir}
    # The user guide that Help > User Guide (F1) opens.
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/README.md $<TARGET_FILE_DIR:${target}>/README.md
    VERBATIM)
endfunction()

# Test code is checks and fixtures, not the product: it compiles without optimisation, which cuts
# the compile time of the heaviest test programs by up to 40 % in optimised builds and by two
# thirds in the sanitized Debug build (a batch of sixteen test files: 50 s of CPU at -O1, 16 s at
# -O0, both with AddressSanitizer and UndefinedBehaviorSanitizer); the core keeps its level.
function(qv_test_code_optimisation target)
  target_compile_options(${target} PRIVATE -O0)
endfunction()

# One GoogleTest executable per source folder, its rooms included: tests/<folder>/**/*.cpp -> test_<folder>.
# Extra arguments are libraries to link besides qv_core and the shared test support.
function(qv_add_test_folder folder)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT found)
    return()
  endif()
  # In file-name order whatever their room, so the unity batches hold the files they held before
  # the rooms.
  set(sources)
  foreach(source IN LISTS found)
    get_filename_component(file_name ${source} NAME)
    list(APPEND sources "${file_name}|${source}")
  endforeach()
  list(SORT sources)
  list(TRANSFORM sources REPLACE "^[^|]*[|]" "")
  set(name test_${folder})
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE qv_test_support ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
  qv_warnings(${name})
  if(QV_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QV_TEST_BATCH_FILES})
  endif()
  qv_test_code_optimisation(${name})
  qv_reuse_precompiled_headers(${name} qv_test_support)
  set(environment "QV_TEST_FIXTURES=${CMAKE_CURRENT_SOURCE_DIR}/fixtures")
  if(folder MATCHES "^(ui|panels|app|platform)$")
    # The software GL driver draws on the calling thread alone. With its worker threads alive at
    # exit, LeakSanitizer's thread scan crashed now and then ("Tracer caught signal 11"; 6 of 16
    # whole runs of the platform tests on two loaded cores, none of 16 without them). The programs
    # these tests start inherit it.
    list(APPEND environment LP_NUM_THREADS=0)
  endif()
  if(QV_CTEST_EACH_CASE OR QV_TEST_EACH_CASE_${folder})
    # Listing a sanitized test program can take several seconds on a loaded machine.
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES ENVIRONMENT "${environment}")
    return()
  endif()
  # A sanitized process takes a few tenths of a second to start and to check for leaks at its
  # exit, which was most of the ctest step with one process per test case (five minutes for 1400
  # cases on two loaded cores; one minute run whole): ctest runs each program whole, or in
  # QV_TEST_SHARDS_<folder> shards (GoogleTest deals the cases out round-robin) where long cases
  # should run beside the others. A failure's output names its case.
  set(shards 1)
  if(DEFINED QV_TEST_SHARDS_${folder})
    set(shards ${QV_TEST_SHARDS_${folder}})
  endif()
  # The cases of QV_TEST_LAST_CASES_<folder> (GoogleTest patterns) leave the folder's other entries
  # for an entry ${name}_last of their own, which runs alone after the entries named in
  # QV_TEST_LAST_AFTER_<folder>: for a case that leaves a shared service unfit for later clients.
  string(REPLACE ";" ":" last_cases "${QV_TEST_LAST_CASES_${folder}}")
  set(excluded)
  if(shards GREATER 1)
    list(APPEND excluded "*Jack*")
  endif()
  if(last_cases)
    list(APPEND excluded "${last_cases}")
  endif()
  list(JOIN excluded ":" excluded)
  math(EXPR last "${shards} - 1")
  foreach(shard RANGE ${last})
    set(test ${name})
    set(shard_environment ${environment})
    if(shards GREATER 1)
      set(test ${name}_${shard})
      list(APPEND shard_environment GTEST_TOTAL_SHARDS=${shards} GTEST_SHARD_INDEX=${shard})
    endif()
    set(filter)
    if(excluded)
      set(filter --gtest_filter=-${excluded})
    endif()
    add_test(NAME ${test} COMMAND ${name} ${filter} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${test} PROPERTIES ENVIRONMENT "${shard_environment}")
    if(DEFINED QV_TEST_COST_${folder})
      # ctest starts the costliest entries first, so that no long one is left for the end.
      set_tests_properties(${test} PROPERTIES COST ${QV_TEST_COST_${folder}})
    endif()
    if(QV_TEST_RUN_SERIAL_${folder})
      set_tests_properties(${test} PROPERTIES RUN_SERIAL TRUE)
    endif()
  endforeach()
  if(shards GREATER 1)
    # Cases that pick JACK devices by their place in the server's list run alone: a program run
    # by a case of another shard adds its own client to that list.
    set(jack_filter "*Jack*")
    if(last_cases)
      set(jack_filter "*Jack*-${last_cases}")
    endif()
    add_test(NAME ${name}_jack COMMAND ${name} --gtest_filter=${jack_filter}
             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name}_jack PROPERTIES ENVIRONMENT "${environment}" RUN_SERIAL TRUE)
  endif()
  if(last_cases)
    add_test(NAME ${name}_last COMMAND ${name} --gtest_filter=${last_cases}
             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name}_last PROPERTIES ENVIRONMENT "${environment}" RUN_SERIAL TRUE)
    if(QV_TEST_LAST_AFTER_${folder})
      set_tests_properties(${name}_last PROPERTIES DEPENDS "${QV_TEST_LAST_AFTER_${folder}}")
    endif()
  endif()
endfunction()
