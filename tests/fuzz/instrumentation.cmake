# Included from the top level when PLENTH_BUILD_FUZZERS is on, before any
# target: every library gets libFuzzer's coverage instrumentation and the
# address and undefined-behaviour sanitizers; the fuzz targets then link
# libFuzzer itself (tests/fuzz/CMakeLists.txt).
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR
    "PLENTH_BUILD_FUZZERS needs clang (e.g. CC=clang-14 CXX=clang++-14), "
    "not ${CMAKE_CXX_COMPILER_ID}")
endif()
if(PLENTH_SANITIZE)
  message(FATAL_ERROR "PLENTH_BUILD_FUZZERS brings its own sanitizers; leave PLENTH_SANITIZE off")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
  -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
