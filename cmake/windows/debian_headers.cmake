# plenth_debian_header_package(TARGET FOLDERS folder... [DEFINITIONS def...]
#                              [OPTIONS option...])
# A header-only package for a Windows cross-build: an imported TARGET whose
# headers are the named folders of the build machine's /usr/include
# (Debian's), linked into one folder of the build tree. Only those folders:
# the whole of /usr/include would bring glibc's headers in front of the
# target's own.
function(plenth_debian_header_package target)
  cmake_parse_arguments(ARG "" "" "FOLDERS;DEFINITIONS;OPTIONS" ${ARGN})
  if(TARGET ${target})
    return()
  endif()
  set(root ${CMAKE_BINARY_DIR}/debian-include)
  foreach(folder ${ARG_FOLDERS})
    if(NOT IS_DIRECTORY /usr/include/${folder})
      message(FATAL_ERROR "/usr/include/${folder} not found: run scripts/setup.sh --windows")
    endif()
    if(NOT EXISTS ${root}/${folder})
      file(MAKE_DIRECTORY ${root})
      file(CREATE_LINK /usr/include/${folder} ${root}/${folder} SYMBOLIC)
    endif()
  endforeach()
  if(NOT TARGET Threads::Threads)
    find_package(Threads REQUIRED)
  endif()
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${root}
    INTERFACE_COMPILE_DEFINITIONS "${ARG_DEFINITIONS}"
    INTERFACE_COMPILE_OPTIONS "${ARG_OPTIONS}"
    INTERFACE_LINK_LIBRARIES Threads::Threads)
endfunction()
