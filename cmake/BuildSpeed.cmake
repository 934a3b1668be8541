# What keeps builds short; included before any target is made.
#
# - ccache, when installed (scripts/setup installs it), caches every compilation.
# - The core is a shared library (QV_SHARED_CORE): a change to one of its files recompiles that file
#   and relinks the library alone. No program is relinked, since programs find the core's symbols
#   when they start (LINK_DEPENDS_NO_SHARED); a program is relinked when its own files change.
#   The fuzz build keeps a static core, as libFuzzer's instrumentation expects.
# - Precompiled headers (QV_PRECOMPILED_HEADERS): the standard headers that most files include
#   anyway are parsed once per set of compile flags, not once per object: the core, the window
#   layer, the test programs (with GoogleTest) and the benchmarks each have one, which the other
#   programs of their kind reuse. g++ takes a precompiled header only when the macros on the command
#   line and the -O, -g and -fpic/-fpie settings are those it was made with (-Winvalid-pch makes any
#   other use an error). g++ keeps no diagnostic pragma in a precompiled header (GCC PR 64117), so
#   the warnings <bits/char_traits.h> turns off for its own copies come back as false reports on
#   std::string code: with precompiled headers -Warray-bounds (off in optimised builds anyway) and
#   -Wstringop-overread are off (cmake/Targets.cmake). Debug builds (and clang's) compile without
#   them: they keep -Warray-bounds, and the sanitizer and fuzz builds show a file that forgets an
#   include, which a precompiled header would hide.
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
#   scripts/test, which builds every test once from nothing, takes batches of 32
#   (QV_TEST_BATCH_FILES): 35 batches become 21, and the test compiles took about 9 % less CPU on
#   two cores (two runs side by side with the pairs of cores swapped); a developer's build keeps 16,
#   where a change to one test file recompiles its whole batch.
# - Test code compiles at -O0; the core it tests keeps the build type's level.
# - Small files of the core and the UI compile in small batches, one batch per folder at a time
#   (QV_BATCH_SMALL_FILES): a file of a few dozen lines spends nearly all of its second or more
#   reading the standard headers, so a handful of them from one folder compile in about the time of
#   one. A batch is kept to a few small files so that changing one of them still rebuilds in about
#   the time of a single ordinary file, and a file that includes <filesystem> is never batched.
#   File-local names must therefore not repeat among the small files of one folder. The fuzz build
#   compiles every file on its own, which keeps each file complete with its own includes.
# - Whole rooms in one batch (QV_UNITY_CORE, off by default, on in scripts/test): the core and the
#   window layer compile one batch per folder or room (src/audio/mix, src/ui/timeline), a room of
#   more than QV_UNITY_BATCH_LINES lines in even batches below that, in place of the small-file
#   batches. A room's files include mostly the same project headers, which are then read and
#   instantiated once per batch, not once per file: the core and the window layer took 422 s of
#   CPU in 61 steps in place of 881 s in 411 in the sanitized Debug build, 214 s in 63 in place of
#   401 s in 413 in Release. scripts/test builds each of them from nothing once per build type, so
#   it takes them on; a developer's build does not, where a change to one file would recompile its
#   whole batch (up to 12 s in Release and 26 s in the sanitized build, in place of one or two).
#   File-local names (anonymous namespace, static, const, unscoped enum values) must therefore not
#   repeat within a room nor take a name a project header declares, and a record of a header must
#   not hold a file-local type (g++ warns about it outside the file it compiles). A file that cannot
#   share a batch (a diagnostic pragma or a macro that would hold for the files after it) is marked
#   SKIP_UNITY_BUILD_INCLUSION beside its target with its reason. The fuzz build compiles every file
#   on its own.

option(QV_SHARED_CORE "Build the core as a shared library so that a change to it relinks no program" ON)
option(QV_UNITY_TESTS "Compile the files of each test program in batches of QV_TEST_BATCH_FILES" ON)
set(QV_TEST_BATCH_FILES 16 CACHE STRING "Test files per batch (QV_UNITY_TESTS)")
option(QV_BATCH_SMALL_FILES "Compile the small files of a folder in small batches" ON)
option(QV_UNITY_CORE "Compile the core and the window layer in batches of a whole room each" OFF)
# On by default for g++ in optimised builds, the set-up measured and checked with ccache.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(QV_PRECOMPILED_HEADERS_DEFAULT ON)
else()
  set(QV_PRECOMPILED_HEADERS_DEFAULT OFF)
endif()
option(QV_PRECOMPILED_HEADERS "Precompile the standard headers most files include"
       ${QV_PRECOMPILED_HEADERS_DEFAULT})
if(QV_FUZZ)
  set(QV_SHARED_CORE OFF)
  set(QV_BATCH_SMALL_FILES OFF)
  set(QV_UNITY_CORE OFF)
  set(QV_PRECOMPILED_HEADERS OFF)
endif()

# What makes a file small, and how many lines of small files go into one batch at most (lines with
# text; blank lines are not counted).
set(QV_SMALL_FILE_LINES 60)
set(QV_SMALL_BATCH_LINES 120)
# The most lines of one room's batch (QV_UNITY_CORE); a larger room is dealt out over even batches.
set(QV_UNITY_BATCH_LINES 3000)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # With precompiled headers ccache caches only with this sloppiness: it cannot see the macros and
  # time macros a precompiled header holds (no file of ours uses __DATE__ or __TIME__), and the
  # header is made in the same build, just before the files that use it.
  set(QV_CCACHE_LAUNCHER ${CCACHE_PROGRAM})
  if(QV_PRECOMPILED_HEADERS)
    set(QV_CCACHE_LAUNCHER env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        ${CCACHE_PROGRAM})
  endif()
  set(CMAKE_C_COMPILER_LAUNCHER ${QV_CCACHE_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${QV_CCACHE_LAUNCHER})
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
  qv_precompile_headers(${target})
endfunction()

# The standard headers that most files include; each costs every object that reads it a tenth to
# a quarter of a second (<filesystem>, <chrono>, <thread> the most).
set(QV_COMMON_HEADERS
  <algorithm> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstring> <filesystem> <functional> <map>
  <memory> <mutex> <optional> <set> <span> <string> <string_view> <thread> <unordered_map> <utility>
  <vector>)

# Precompiles the common headers, and the further headers given, for TARGET.
function(qv_precompile_headers target)
  if(QV_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} PRIVATE ${QV_COMMON_HEADERS} ${ARGN})
  endif()
endfunction()

# TARGET takes the precompiled headers of DONOR, whose compile flags and macros it must have
# (further macros of its own are fine when no standard header reads them).
function(qv_reuse_precompiled_headers target donor)
  if(QV_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} REUSE_FROM ${donor})
  endif()
endfunction()

# The library type of the core.
if(QV_SHARED_CORE)
  set(QV_CORE_LIBRARY_TYPE SHARED)
else()
  set(QV_CORE_LIBRARY_TYPE STATIC)
endif()

# The name of SOURCE's folder as a CMake identifier ("src_audio_mix"), into OUT.
function(qv_folder_key out source)
  get_filename_component(folder ${source} DIRECTORY)
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${folder})
  string(MAKE_C_IDENTIFIER ${folder} key)
  set(${out} ${key} PARENT_SCOPE)
endfunction()

# Compiles SOURCE of TARGET in the batch named GROUP; the files of no batch compile on their own.
function(qv_put_in_batch target source group)
  set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP "${group}")
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

# Batches the files of TARGET: whole rooms with QV_UNITY_CORE, else the small files.
function(qv_batch_sources target)
  if(QV_UNITY_CORE)
    qv_batch_rooms(${target})
  else()
    qv_batch_small_files(${target})
  endif()
endfunction()

# Puts the files of TARGET into batches, room by room in list order: a room's files go into
# ceil(lines / QV_UNITY_BATCH_LINES) batches of about even lines, each file into the batch its middle
# line falls in. A file marked SKIP_UNITY_BUILD_INCLUSION, or alone in its room, compiles on its own.
function(qv_batch_rooms target)
  get_target_property(sources ${target} SOURCES)
  set(keys)
  foreach(source IN LISTS sources)
    get_source_file_property(skip ${source} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
    get_source_file_property(definitions ${source} TARGET_DIRECTORY ${target} COMPILE_DEFINITIONS)
    if(skip OR definitions)
      # CMake compiles a file with definitions of its own alone anyway.
      continue()
    endif()
    file(STRINGS ${source} lines)
    list(LENGTH lines count)
    qv_folder_key(key ${source})
    if(NOT DEFINED total_${key})
      list(APPEND keys ${key})
      set(total_${key} 0)
    endif()
    list(APPEND files_${key} ${source})
    list(APPEND counts_${key} ${count})
    math(EXPR total_${key} "${total_${key}} + ${count}")
  endforeach()
  foreach(key IN LISTS keys)
    list(LENGTH files_${key} file_count)
    if(file_count LESS 2)
      continue()
    endif()
    math(EXPR batches "(${total_${key}} + ${QV_UNITY_BATCH_LINES} - 1) / ${QV_UNITY_BATCH_LINES}")
    set(before 0)
    math(EXPR last "${file_count} - 1")
    foreach(i RANGE ${last})
      list(GET files_${key} ${i} source)
      list(GET counts_${key} ${i} count)
      math(EXPR batch "(2 * ${before} + ${count}) * ${batches} / (2 * ${total_${key}} + 1)")
      qv_put_in_batch(${target} ${source} "${key}_${batch}")
      math(EXPR before "${before} + ${count}")
    endforeach()
  endforeach()
endfunction()

# Puts the small files among SOURCES into batches of TARGET, folder by folder, in list order; every
# other file compiles on its own.
function(qv_batch_small_files target)
  if(NOT QV_BATCH_SMALL_FILES)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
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
    qv_folder_key(key ${source})
    if(NOT DEFINED batch_${key})
      set(batch_${key} 0)
      set(lines_${key} 0)
    endif()
    math(EXPR lines_${key} "${lines_${key}} + ${count}")
    if(lines_${key} GREATER QV_SMALL_BATCH_LINES)
      math(EXPR batch_${key} "${batch_${key}} + 1")
      set(lines_${key} ${count})
    endif()
    qv_put_in_batch(${target} ${source} "${key}_${batch_${key}}")
  endforeach()
endfunction()
