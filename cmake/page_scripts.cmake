# The scripts the desktop windows put into pages are JavaScript files of their
# own (src/shell/scripts), compiled into the programs: a program never reads
# them from disk, and the page tests load the very same files.
#
#   mv_page_script(<target> <name> <constant> <file>...)
#
# gives <target> the header "shell/scripts/<name>.hpp" with
#   inline constexpr std::string_view mv::shell::scripts::<constant>
# holding the files, in order, in one function scope: nothing a file declares
# reaches the page's globals, and a file may end the script early with `return`.
function(mv_page_script target name constant)
  set(out_dir ${CMAKE_BINARY_DIR}/generated/shell/scripts)
  set(header ${out_dir}/${name}.hpp)
  set(files)
  foreach(file IN LISTS ARGN)
    list(APPEND files ${CMAKE_SOURCE_DIR}/src/shell/scripts/${file})
  endforeach()
  string(REPLACE ";" "|" file_arg "${files}")
  add_custom_command(OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} "-DOUT=${header}" "-DCONSTANT=${constant}" "-DFILES=${file_arg}"
            -P ${CMAKE_SOURCE_DIR}/cmake/embed_page_script.cmake
    DEPENDS ${files} ${CMAKE_SOURCE_DIR}/cmake/embed_page_script.cmake
    COMMENT "Embedding the page script ${name}"
    VERBATIM)
  target_sources(${target} PRIVATE ${header})
  target_include_directories(${target} PRIVATE ${CMAKE_BINARY_DIR}/generated)
endfunction()
