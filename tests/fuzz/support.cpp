/*
 * Gives the fuzz targets a scratch directory per process, whole-file reading and writing, and a
 * check of surfaces. Every failure noticed here ends in fail(), which aborts. The directory's path
 * is one static string, empty until the first request, shared by the function that makes the
 * directory and the exit handler that removes it.
 */
#include "support.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <absl/strings/str_cat.h>
#include <absl/strings/str_join.h>

#include "platform/mesh/surface/surface_invariants.h"

namespace varnel {
namespace fuzz {
namespace {

std::string& scratch_path() {
  static std::string path;
  return path;
}

void remove_scratch_directory() {
  // With an error code remove_all reports failures without throwing; an exception leaving an exit
  // handler would terminate the process.
  std::error_code ignored;
  std::filesystem::remove_all(scratch_path(), ignored);
}

}  // namespace

const std::string& scratch_directory() {
  std::string& path = scratch_path();
  if (!path.empty()) {
    return path;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = absl::StrCat(
      tmp != nullptr && *tmp != '\0' ? tmp : "/tmp", "/plenth-fuzz-XXXXXX");
  // mkdtemp replaces the six X in place, hence the writable buffer.
  if (::mkdtemp(pattern.data()) == nullptr) {
    fail(absl::StrCat("cannot make a scratch directory from ", pattern));
  }
  path = pattern;
  // Registered after the static string was constructed, so the handler runs before that string is
  // destroyed.
  std::atexit(remove_scratch_directory);
  return path;
}

InScratchDirectory::InScratchDirectory()
    : previous_(std::filesystem::current_path().string()) {
  std::filesystem::current_path(scratch_directory());
}

InScratchDirectory::~InScratchDirectory() {
  std::filesystem::current_path(previous_);
}

void fail(const std::string& finding) {
  std::fprintf(stderr, "\nfuzz finding: %s\n", finding.c_str());
  std::fflush(stderr);
  std::abort();
}

void write_file(const std::string& path, const std::uint8_t* data,
                std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    fail(absl::StrCat("cannot write ", path));
  }
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  // fclose comes first, so the file is closed even after a short write; it also reports errors of
  // the final flush.
  if (std::fclose(file) != 0 || !written) {
    fail(absl::StrCat("cannot write ", path));
  }
}

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

void expect_sound(const TriangulatedSurface<3>& surface, const char* what) {
  const auto violations = find_invariant_violations(surface);
  if (!violations.empty()) {
    fail(absl::StrCat(what, " breaks invariants:\n  ",
                      absl::StrJoin(violations, "\n  ")));
  }
}

}  // namespace fuzz
}  // namespace varnel
