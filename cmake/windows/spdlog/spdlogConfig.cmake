# spdlog for a Windows cross-build: Debian's headers, header-only, on
# Debian's fmt, header-only too.
include(${CMAKE_CURRENT_LIST_DIR}/../debian_headers.cmake)
if(NOT TARGET spdlog::spdlog)
  plenth_debian_headers(include_dir spdlog fmt)
  if(NOT TARGET Threads::Threads)
    find_package(Threads REQUIRED)
  endif()
  add_library(spdlog::spdlog INTERFACE IMPORTED GLOBAL)
  set_target_properties(spdlog::spdlog PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${include_dir}
    INTERFACE_COMPILE_DEFINITIONS "SPDLOG_FMT_EXTERNAL;FMT_HEADER_ONLY"
    INTERFACE_LINK_LIBRARIES Threads::Threads)
endif()
set(spdlog_FOUND TRUE)
