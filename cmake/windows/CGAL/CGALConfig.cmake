# CGAL for a Windows cross-build: Debian's headers, header-only, its exact
# predicates on Boost.Multiprecision instead of GMP and MPFR (which have no
# MinGW build here); the flags CGAL's own package sets for GCC.
include(${CMAKE_CURRENT_LIST_DIR}/../debian_headers.cmake)
if(NOT TARGET CGAL::CGAL)
  plenth_debian_headers(include_dir CGAL boost)
  if(NOT TARGET Threads::Threads)
    find_package(Threads REQUIRED)
  endif()
  add_library(CGAL::CGAL INTERFACE IMPORTED GLOBAL)
  set_target_properties(CGAL::CGAL PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${include_dir}
    INTERFACE_COMPILE_DEFINITIONS CGAL_DISABLE_GMP=1
    INTERFACE_COMPILE_OPTIONS $<$<COMPILE_LANGUAGE:CXX>:-frounding-math>
    INTERFACE_LINK_LIBRARIES Threads::Threads)
endif()
set(CGAL_FOUND TRUE)
