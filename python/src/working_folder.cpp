/*
 * Moves the whole process into a folder and back. The constructor saves the current folder, then
 * creates and enters the new one; the destructor returns first and only then deletes a temporary
 * folder. Nested objects must end in reverse order of creation, or the wrong folder is restored.
 */
#include "working_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <absl/strings/str_cat.h>

namespace fs = std::filesystem;

namespace varnel {
namespace python {
namespace {

fs::path make_temporary_folder() {
  std::error_code error;
  fs::path base = fs::temp_directory_path(error);
  if (error) {
    base = "/tmp";
  }
  std::string pattern = (base / "plenth-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so pattern holds the created folder's name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error(
        absl::StrCat("cannot make a temporary folder in \"", base.string(),
                     "\": ", std::strerror(errno)));
  }
  return pattern;
}

}  // namespace

WorkingFolder::WorkingFolder(const std::string& folder)
    : previous_(fs::current_path()) {
  if (folder.empty()) {
    path_ = make_temporary_folder();
    temporary_ = true;
  } else {
    // Resolved while the old folder is still current, so path_ stays right after the switch.
    path_ = fs::absolute(folder);
  }
  try {
    fs::create_directories(path_);
    fs::current_path(path_);
  } catch (const fs::filesystem_error& e) {
    // A constructor that throws gets no destructor call, so the temporary folder is removed here.
    if (temporary_) {
      std::error_code ignored;
      fs::remove_all(path_, ignored);
    }
    throw std::runtime_error(absl::StrCat("cannot work in \"", path_.string(),
                                          "\": ", e.code().message()));
  }
}

WorkingFolder::~WorkingFolder() {
  // the caller's folder may have gone meanwhile: nothing better to do then
  std::error_code ignored;
  fs::current_path(previous_, ignored);
  if (temporary_) {
    fs::remove_all(path_, ignored);
  }
}

}  // namespace python
}  // namespace varnel
