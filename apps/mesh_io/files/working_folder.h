#pragma once

#include <filesystem>
#include <string>

// Where the module's side files go: it writes them into the process's
// current folder, so a run enters a folder of its own for the call.

namespace varnel {
namespace host {

/// A fresh, empty folder under $TMPDIR (or /tmp), named plenth-XXXXXX,
/// removed with everything in it when this goes.
class TemporaryFolder {
 public:
  /// Throws std::runtime_error naming the parent folder and the reason.
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

/// Makes a folder the process's current folder for its lifetime; the
/// previous one is restored on every way out.
class CurrentFolder {
 public:
  /// Throws std::filesystem::filesystem_error when it cannot be entered.
  explicit CurrentFolder(const std::filesystem::path& folder);
  ~CurrentFolder();
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

}  // namespace host
}  // namespace varnel
