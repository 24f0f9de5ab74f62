# spdlog for a Windows cross-build: Debian's headers, header-only, on
# Debian's fmt, header-only too.
include(${CMAKE_CURRENT_LIST_DIR}/../debian_headers.cmake)
plenth_debian_header_package(spdlog::spdlog
  FOLDERS spdlog fmt
  DEFINITIONS SPDLOG_FMT_EXTERNAL FMT_HEADER_ONLY)
set(spdlog_FOUND TRUE)
