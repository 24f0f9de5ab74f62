# plenth_debian_headers(VAR folder...): links the named folders of the build
# machine's /usr/include (Debian's header-only libraries) into one folder of
# the build tree and sets VAR to it. Only those folders: the whole of
# /usr/include would bring glibc's headers in front of the target's own.
function(plenth_debian_headers var)
  set(root ${CMAKE_BINARY_DIR}/debian-include)
  foreach(folder ${ARGN})
    if(NOT IS_DIRECTORY /usr/include/${folder})
      message(FATAL_ERROR "/usr/include/${folder} not found: run scripts/setup.sh")
    endif()
    if(NOT EXISTS ${root}/${folder})
      file(MAKE_DIRECTORY ${root})
      file(CREATE_LINK /usr/include/${folder} ${root}/${folder} SYMBOLIC)
    endif()
  endforeach()
  set(${var} ${root} PARENT_SCOPE)
endfunction()
