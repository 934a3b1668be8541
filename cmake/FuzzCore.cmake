# What the fuzz build compiles of the core, and how.
#
# The fuzz targets link about half of the core's files; the other half is compiled there only to
# check, with clang and on its own, that every file includes what it uses and leaves clang nothing
# to warn about (the g++ builds of scripts/test compile the core in whole-room batches, where a
# file may live off the includes of the file before it). Compiling those with the fuzzer's and
# the sanitizers' instrumentation at -O1 checks nothing a syntax check does not, and costs half as
# much again: a syntax check is about two thirds of such a compile, nearly all of it parsing.
#
# Which files the targets link is worked out from the quoted includes, starting from the fuzz
# targets' and their support's sources: a header brings the .cpp of its own name and the files of
# its folder that include it and are named after it (aaf_model.h brings aaf_model_table.cpp); a
# header with no .cpp of its own name brings every file of its folder that includes it (the
# back-ends behind audio_backend.h, the decoders behind image_decoders.h). A file the rule missed
# shows at once as an undefined reference when a fuzz target links, never as a check skipped:
# every core file is compiled or checked either way. The build configures again when a file the
# split read changes, so that an include added to it moves what it brings into the linked files.

# The core files among CORE_SOURCES that the closure of SEEDS reaches, into OUT_LINKED, the others
# into OUT_CHECKED.
function(qv_fuzz_split_core out_linked out_checked)
  cmake_parse_arguments(ARG "" "" "SEEDS;CORE_SOURCES;INCLUDE_DIRS" ${ARGN})

  # The quoted includes of every core file, and who includes each header from its own folder.
  foreach(source IN LISTS ARG_CORE_SOURCES)
    qv_quoted_includes(includes ${source} "${ARG_INCLUDE_DIRS}")
    string(MAKE_C_IDENTIFIER ${source} key)
    set(is_core_${key} TRUE)
    set(includes_${key} ${includes})
    get_filename_component(folder ${source} DIRECTORY)
    foreach(header IN LISTS includes)
      get_filename_component(header_folder ${header} DIRECTORY)
      if(header_folder STREQUAL folder)
        string(MAKE_C_IDENTIFIER ${header} key)
        list(APPEND includers_${key} ${source})
      endif()
    endforeach()
  endforeach()

  set(queue ${ARG_SEEDS})
  set(linked)
  while(queue)
    list(POP_FRONT queue file)
    string(MAKE_C_IDENTIFIER ${file} file_key)
    if(seen_${file_key})
      continue()
    endif()
    set(seen_${file_key} TRUE)
    if(is_core_${file_key})
      list(APPEND linked ${file})
      list(APPEND queue ${includes_${file_key}})
    else()
      qv_quoted_includes(includes ${file} "${ARG_INCLUDE_DIRS}")
      list(APPEND queue ${includes})
    endif()
    if(file MATCHES "\\.h$")
      # The files that implement the header.
      string(REGEX REPLACE "\\.h$" ".cpp" own ${file})
      get_filename_component(stem ${file} NAME_WE)
      string(MAKE_C_IDENTIFIER ${own} own_key)
      if(is_core_${own_key})
        list(APPEND queue ${own})
      endif()
      foreach(includer IN LISTS includers_${file_key})
        get_filename_component(name ${includer} NAME)
        if(NOT is_core_${own_key} OR name MATCHES "^${stem}_")
          list(APPEND queue ${includer})
        endif()
      endforeach()
    endif()
  endwhile()

  set(checked ${ARG_CORE_SOURCES})
  list(REMOVE_ITEM checked ${linked})
  set(${out_linked} ${linked} PARENT_SCOPE)
  set(${out_checked} ${checked} PARENT_SCOPE)
endfunction()

# The files named by the quoted includes of FILE, found beside it or in INCLUDE_DIRS, into OUT.
function(qv_quoted_includes out file include_dirs)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  # An include added or taken away can change the split: the build configures again.
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  get_filename_component(folder ${file} DIRECTORY)
  set(found)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" name "${line}")
    foreach(dir IN ITEMS ${folder} ${include_dirs})
      if(EXISTS ${dir}/${name})
        get_filename_component(path ${dir}/${name} ABSOLUTE)
        list(APPEND found ${path})
        break()
      endif()
    endforeach()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Compiles the files of TARGET (an object library) as a syntax check: the compiler stops after
# parsing, and the object it would have made is left empty so that ninja sees the file as done.
function(qv_syntax_check_only target)
  set_target_properties(${target} PROPERTIES
    CXX_COMPILER_LAUNCHER ${CMAKE_SOURCE_DIR}/cmake/syntax_check_only.sh)
endfunction()
