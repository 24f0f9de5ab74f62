/*
 * Loads a whole file into memory once the path has been checked. check_input_file answers the
 * size, read_input_file allocates that much and then insists on getting exactly that many bytes.
 * Problems are thrown without the path.
 */
#include "files/input_file.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "files/file_problem.h"

namespace varnel {
namespace host {
namespace {

// unique_ptr does not call its deleter for null, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string reason(int error) { return std::generic_category().message(error); }

File open(const std::string& path) {
  File file(std::fopen(path.c_str(), "rb"));
  if (file == nullptr) {
    fail("cannot open it: ", reason(errno));
  }
  return file;
}

}  // namespace

std::uint64_t check_input_file(const std::string& path) {
  if (path.empty()) {
    fail("empty file name");
  }
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error) {
    fail(error.message());
  }
  // A directory is not a regular file either; testing it first gives it a clearer message.
  if (std::filesystem::is_directory(status)) {
    fail("it is a directory");
  }
  if (!std::filesystem::is_regular_file(status)) {
    fail("it is not a regular file");
  }
  // Opened and closed again within this statement, just to prove that it can be opened, which
  // status does not tell.
  open(path);
  const std::uint64_t size = std::filesystem::file_size(path, error);
  if (error) {
    fail("cannot get its size: ", error.message());
  }
  if (size == 0) {
    fail("the file is empty");
  }
  return size;
}

std::string read_input_file(const std::string& path) {
  const std::uint64_t size = check_input_file(path);
  const File file = open(path);
  std::string content(static_cast<std::size_t>(size), '\0');
  const std::size_t read =
      std::fread(&content[0], 1, content.size(), file.get());
  // A short count without a stream error means the file shrank after its size was taken.
  if (read != content.size()) {
    if (std::ferror(file.get())) {
      fail("read error: ", reason(errno));
    }
    fail("the file ended early (it changed while being read)");
  }
  return content;
}

}  // namespace host
}  // namespace varnel
