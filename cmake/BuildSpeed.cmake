# What keeps builds short; included before any target is made.
#
# - ccache, when installed (scripts/setup installs it), caches every compilation.
# - The core is a shared library (QV_SHARED_CORE): a change to one of its files recompiles that file
#   and relinks the library alone. No program is relinked, since programs find the core's symbols
#   when they start (LINK_DEPENDS_NO_SHARED); a program is relinked when its own files change.
#   The fuzz build keeps a static core, as libFuzzer's instrumentation expects.
# - No precompiled headers: g++ maps a precompiled header of tens of megabytes into every compile,
#   and with eight compiles at once on our build machines that cost more than the parsing it saved
#   (the core took 124 s with them and 73 s without; the tests 78 s and 50 s).
# - mold links when it is installed, else lld: both link the core and the test programs several
#   times faster than the default linker, and mold relinks the core in about half of lld's time
#   (lld spends 0.1 s of its 0.25 s loading LLVM), which a one-file rebuild waits for.
# - Static libraries are not passed through ranlib after ar: GNU ar writes the symbol index itself,
#   and the second pass cost a UI file's rebuild 0.1 s before its programs could relink.
# - The files of a test program compile in batches of sixteen (QV_UNITY_TESTS): the test headers, the
#   GoogleTest templates and the project headers a test file includes are then read and instantiated
#   once per batch, not once per file, which cuts the compile time of the tests to about a third.
#   File-local names must therefore not repeat within a test folder (tests/support/test_constants.h
#   holds the shared ones). A developer editing one test file can configure with QV_UNITY_TESTS=OFF.
# - Test code compiles at -O0; the core it tests keeps the build type's level.
# - Small files of the core and the UI compile in small batches, one batch per folder at a time
#   (QV_BATCH_SMALL_FILES): a file of a few dozen lines spends nearly all of its second or more
#   reading the standard headers, so a handful of them from one folder compile in about the time of
#   one. A batch is kept to a few small files so that changing one of them still rebuilds in about
#   the time of a single ordinary file, and a file that includes <filesystem> is never batched.
#   File-local names must therefore not repeat among the small files of one folder. The fuzz build
#   compiles every file on its own, which keeps each file complete with its own includes.

option(QV_SHARED_CORE "Build the core as a shared library so that a change to it relinks no program" ON)
option(QV_UNITY_TESTS "Compile the files of each test program in batches of sixteen" ON)
option(QV_BATCH_SMALL_FILES "Compile the small files of a folder in small batches" ON)
if(QV_FUZZ)
  set(QV_SHARED_CORE OFF)
  set(QV_BATCH_SMALL_FILES OFF)
endif()

# What makes a file small, and how many lines of small files go into one batch at most (lines with
# text; blank lines are not counted).
set(QV_SMALL_FILE_LINES 60)
set(QV_SMALL_BATCH_LINES 120)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

if(QV_SHARED_CORE)
  set(CMAKE_LINK_DEPENDS_NO_SHARED ON)
  # Programs find the core in the build tree, wherever it is configured.
  set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
endif()

if(CMAKE_AR MATCHES "/ar$")
  set(CMAKE_C_ARCHIVE_FINISH "")
  set(CMAKE_CXX_ARCHIVE_FINISH "")
endif()

include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=mold" QV_HAVE_MOLD)
if(QV_HAVE_MOLD)
  add_link_options(-fuse-ld=mold)
else()
  check_linker_flag(CXX "-fuse-ld=lld" QV_HAVE_LLD)
  if(QV_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# The core's compile options; called once the target exists.
function(qv_speed_up_core target)
  if(QV_SHARED_CORE)
    # Calls inside the core stay direct and can be inlined as in a static build.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -fno-semantic-interposition)
    endif()
  endif()
endfunction()

# The library type of the core.
if(QV_SHARED_CORE)
  set(QV_CORE_LIBRARY_TYPE SHARED)
else()
  set(QV_CORE_LIBRARY_TYPE STATIC)
endif()

# Puts the small files among SOURCES into batches of TARGET, folder by folder, in list order; every
# other file compiles on its own.
function(qv_batch_small_files target)
  if(NOT QV_BATCH_SMALL_FILES)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  set(batched FALSE)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} lines)
    list(LENGTH lines count)
    # <filesystem> alone costs about what a small file's whole compile does: batched, it would
    # slow the rebuild of every file of its batch.
    file(STRINGS ${source} filesystem_lines REGEX "^#include <filesystem>")
    if(count GREATER_EQUAL QV_SMALL_FILE_LINES OR filesystem_lines)
      set_source_files_properties(${source} TARGET_DIRECTORY ${target}
                                  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      continue()
    endif()
    get_filename_component(folder ${source} DIRECTORY)
    file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${folder})
    string(MAKE_C_IDENTIFIER ${folder} key)
    if(NOT DEFINED batch_${key})
      set(batch_${key} 0)
      set(lines_${key} 0)
    endif()
    math(EXPR lines_${key} "${lines_${key}} + ${count}")
    if(lines_${key} GREATER QV_SMALL_BATCH_LINES)
      math(EXPR batch_${key} "${batch_${key}} + 1")
      set(lines_${key} ${count})
    endif()
    set_source_files_properties(${source} TARGET_DIRECTORY ${target}
                                PROPERTIES UNITY_GROUP "${key}_${batch_${key}}")
    set(batched TRUE)
  endforeach()
  if(batched)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  endif()
endfunction()
