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
# - lld links when it is installed: it links the core and the test programs several times faster.
# - The files of a test program compile in batches of sixteen (QV_UNITY_TESTS): the test headers, the
#   GoogleTest templates and the project headers a test file includes are then read and instantiated
#   once per batch, not once per file, which cuts the compile time of the tests to about a third.
#   File-local names must therefore not repeat within a test folder (tests/support/test_constants.h
#   holds the shared ones). A developer editing one test file can configure with QV_UNITY_TESTS=OFF.
# - Test code compiles at -O1 in optimised builds; the core it tests keeps the build type's level.

option(QV_SHARED_CORE "Build the core as a shared library so that a change to it relinks no program" ON)
option(QV_UNITY_TESTS "Compile the files of each test program in batches of sixteen" ON)
if(QV_FUZZ)
  set(QV_SHARED_CORE OFF)
endif()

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

include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" QV_HAVE_LLD)
if(QV_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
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
