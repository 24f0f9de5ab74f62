#pragma once

#include <filesystem>
#include <string>

namespace varnel {
namespace python {

/// Makes a folder the process's current folder for its lifetime: the one
/// given (created if missing, kept afterwards) or, when none is given, a
/// fresh temporary one that is removed with everything in it. The previous
/// current folder is restored on every way out.
class WorkingFolder {
 public:
  /// `folder` relative to the current folder; empty for a temporary one.
  /// Throws std::runtime_error naming the folder when it cannot be made or
  /// entered.
  explicit WorkingFolder(const std::string& folder);
  ~WorkingFolder();
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  bool is_temporary() const { return temporary_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
  bool temporary_{false};
};

}  // namespace python
}  // namespace varnel
