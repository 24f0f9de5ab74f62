# CGAL for a Windows cross-build: Debian's headers, header-only, its exact
# predicates on Boost.Multiprecision instead of GMP and MPFR (which have no
# MinGW build here); the flag CGAL's own package sets for GCC.
include(${CMAKE_CURRENT_LIST_DIR}/../debian_headers.cmake)
plenth_debian_header_package(CGAL::CGAL
  FOLDERS CGAL boost
  DEFINITIONS CGAL_DISABLE_GMP=1
  OPTIONS $<$<COMPILE_LANGUAGE:CXX>:-frounding-math>)
set(CGAL_FOUND TRUE)
