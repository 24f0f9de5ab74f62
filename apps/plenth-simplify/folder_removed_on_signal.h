#pragma once

#include <filesystem>

namespace varnel {
namespace host {

/// While it lives, SIGINT, SIGTERM and SIGHUP first empty and remove a
/// folder of plain files (the run's temporary working folder), then end the
/// process by the same signal, as they would have. One at a time per
/// process.
class FolderRemovedOnSignal {
 public:
  explicit FolderRemovedOnSignal(const std::filesystem::path& folder);
  ~FolderRemovedOnSignal();
  FolderRemovedOnSignal(const FolderRemovedOnSignal&) = delete;
  FolderRemovedOnSignal& operator=(const FolderRemovedOnSignal&) = delete;
};

}  // namespace host
}  // namespace varnel
