/*
 * Two scope guards, one for a folder on disk and one for the process's current folder, which all
 * threads share. A CurrentFolder inside a TemporaryFolder should go first, so that the process has
 * left the folder before it is removed.
 */
#include "files/working_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <absl/strings/str_cat.h>

namespace fs = std::filesystem;

namespace varnel {
namespace host {

TemporaryFolder::TemporaryFolder() {
  std::error_code error;
  fs::path base = fs::temp_directory_path(error);
  if (error) {
    base = "/tmp";
  }
  std::string pattern = (base / "plenth-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in pattern itself.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error(
        absl::StrCat("cannot make a temporary folder in \"", base.string(),
                     "\": ", std::strerror(errno)));
  }
  path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

CurrentFolder::CurrentFolder(const fs::path& folder)
    : previous_(fs::current_path()) {
  // If this throws, the destructor does not run, and the current folder has not changed.
  fs::current_path(folder);
}

CurrentFolder::~CurrentFolder() {
  // the caller's folder may have gone meanwhile: nothing better to do then
  std::error_code ignored;
  fs::current_path(previous_, ignored);
}

}  // namespace host
}  // namespace varnel
