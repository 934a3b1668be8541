# What keeps builds short; included before any target is made.
#
# - ccache, when installed (scripts/setup installs it), caches every compilation. The precompiled
#   headers below only hit its cache with the sloppiness set here.
# - The core is a shared library (QV_SHARED_CORE): a change to one of its files recompiles that file
#   and relinks the library alone. No program is relinked, since programs find the core's symbols
#   when they start (LINK_DEPENDS_NO_SHARED); a program is relinked when its own files change.
#   The fuzz build keeps a static core, as libFuzzer's instrumentation expects.
# - Precompiled headers (QV_PRECOMPILED_HEADERS) for the standard headers most files include, and
#   for GoogleTest in the test programs. The fuzz build compiles without them, so that a file that
#   forgets an include still fails somewhere.
# - lld links when it is installed: it links the core and the test programs several times faster.
# - The files of a test program compile in batches of eight (QV_UNITY_TESTS): the test headers, the
#   GoogleTest templates and the project headers a test file includes are then read and instantiated
#   once per batch, not once per file, which cuts the compile time of the tests to about a third.
#   File-local names must therefore not repeat within a test folder (tests/support/test_constants.h
#   holds the shared ones). A developer editing one test file can configure with QV_UNITY_TESTS=OFF.
# - Test code compiles at -O1 in optimised builds; the core it tests keeps the build type's level.

option(QV_SHARED_CORE "Build the core as a shared library so that a change to it relinks no program" ON)
option(QV_PRECOMPILED_HEADERS "Precompile the standard and test headers most files include" ON)
option(QV_UNITY_TESTS "Compile the files of each test program in batches of eight" ON)
if(QV_FUZZ)
  set(QV_SHARED_CORE OFF)
  set(QV_PRECOMPILED_HEADERS OFF)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(QV_CCACHE_LAUNCHER env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${QV_CCACHE_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${QV_CCACHE_LAUNCHER})
endif()

if(QV_SHARED_CORE)
  set(CMAKE_LINK_DEPENDS_NO_SHARED ON)
  # Programs find the core in the build tree, wherever it is configured.
  set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
endif()

include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" QV_HAVE_LLD)
if(QV_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# The standard headers that most files of the core and the tests include.
set(QV_COMMON_HEADERS
  <algorithm> <atomic> <cmath> <cstdint> <cstdio> <cstring> <filesystem> <functional> <memory> <mutex>
  <set> <span> <string> <string_view> <unordered_map> <utility> <vector>)

# The core's type and its precompiled headers; called once the target exists.
function(qv_speed_up_core target)
  if(QV_SHARED_CORE)
    # Calls inside the core stay direct and can be inlined as in a static build.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -fno-semantic-interposition)
    endif()
  endif()
  if(QV_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} PRIVATE ${QV_COMMON_HEADERS})
  endif()
endfunction()

# The library type of the core.
if(QV_SHARED_CORE)
  set(QV_CORE_LIBRARY_TYPE SHARED)
else()
  set(QV_CORE_LIBRARY_TYPE STATIC)
endif()
