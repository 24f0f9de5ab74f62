#include "folder_removed_on_signal.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace varnel {
namespace host {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t kNbSignals = sizeof kSignals / sizeof kSignals[0];

// read by the handler: set before it is installed, cleared after it is gone
int g_folder_fd = -1;
char g_folder_path[4096];
struct sigaction g_previous[kNbSignals];
bool g_installed[kNbSignals];

// what getdents64 fills in
struct DirectoryEntry {
  ino64_t inode;
  off64_t next;
  unsigned short size;
  unsigned char type;
  char name[];
};

// async-signal-safe: raw system calls on a folder opened beforehand
void remove_folder() {
  alignas(DirectoryEntry) char entries[4096];
  long size = 0;
  ::lseek(g_folder_fd, 0, SEEK_SET);
  while ((size = ::syscall(SYS_getdents64, g_folder_fd, entries,
                           sizeof entries)) > 0) {
    for (long at = 0; at < size;) {
      const auto* entry = reinterpret_cast<const DirectoryEntry*>(entries + at);
      if (std::strcmp(entry->name, ".") != 0 &&
          std::strcmp(entry->name, "..") != 0) {
        ::unlinkat(g_folder_fd, entry->name, 0);
      }
      at += entry->size;
    }
  }
  ::rmdir(g_folder_path);
}

extern "C" void on_signal(int number) {
  if (g_folder_fd >= 0) {
    remove_folder();
  }
  // blocked while the handler runs: delivered, with the default action, on
  // its return
  ::signal(number, SIG_DFL);
  ::raise(number);
}

}  // namespace

FolderRemovedOnSignal::FolderRemovedOnSignal(
    const std::filesystem::path& folder) {
  const std::string path = folder.string();
  if (path.size() >= sizeof g_folder_path) {
    return;
  }
  std::memcpy(g_folder_path, path.c_str(), path.size() + 1);
  g_folder_fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (g_folder_fd < 0) {
    return;
  }
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  for (std::size_t k = 0; k < kNbSignals; ++k) {
    // a signal ignored (nohup) stays ignored
    ::sigaction(kSignals[k], nullptr, &g_previous[k]);
    g_installed[k] = g_previous[k].sa_handler != SIG_IGN;
    if (g_installed[k]) {
      ::sigaction(kSignals[k], &action, nullptr);
    }
  }
}

FolderRemovedOnSignal::~FolderRemovedOnSignal() {
  if (g_folder_fd < 0) {
    return;
  }
  for (std::size_t k = 0; k < kNbSignals; ++k) {
    if (g_installed[k]) {
      ::sigaction(kSignals[k], &g_previous[k], nullptr);
    }
  }
  ::close(g_folder_fd);
  g_folder_fd = -1;
}

}  // namespace host
}  // namespace varnel
