# plenth_platform_library(NAME MACRO SOURCES... [HEADERS headers...] [DEPENDS targets...] [PRIVATE_DEPENDS targets...])
# A shared library of the platform layer: hidden visibility with MACRO marking
# its API (generated header "<folder>/<folder>_export.h" beside the sources'
# include path), headers found from src/ and installed with their
# source-relative paths (HEADERS, or every header of the folder), exported in
# VarnelPlenthTargets.
function(plenth_platform_library name macro)
  cmake_parse_arguments(ARG "" "" "SOURCES;HEADERS;DEPENDS;PRIVATE_DEPENDS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(leaf ${folder} NAME)
  string(MAKE_C_IDENTIFIER "${name}_BUILDING" define_symbol)
  string(TOUPPER ${define_symbol} define_symbol)
  set(export_header ${PROJECT_BINARY_DIR}/include/${folder}/${leaf}_export.h)
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>
    $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>
    $<INSTALL_INTERFACE:${PLENTH_INSTALL_INCLUDEDIR}>)
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE_DEPENDS})
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    DEFINE_SYMBOL ${define_symbol}
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
  generate_export_header(${name}
    EXPORT_MACRO_NAME ${macro}
    EXPORT_FILE_NAME ${export_header})
  add_library(VarnelPlenth::${name} ALIAS ${name})
  install(TARGETS ${name} EXPORT VarnelPlenthTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(ARG_HEADERS)
    list(TRANSFORM ARG_HEADERS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE headers)
  else()
    file(GLOB headers ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  install(FILES ${headers} ${export_header}
    DESTINATION ${PLENTH_INSTALL_INCLUDEDIR}/${folder})
endfunction()
