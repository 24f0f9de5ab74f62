#include "unprivileged.h"

#include <grp.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <gtest/gtest.h>

namespace varnel {
namespace fixtures {
namespace {

namespace fs = std::filesystem;

// the child's exit status when it cannot take the test's place; its reason
// is on stderr
constexpr int kCannotRun = 77;

[[noreturn]] void cannot_run(const std::string& reason) {
  std::fprintf(stderr, "unprivileged child: %s\n", reason.c_str());
  std::fflush(stderr);
  ::_exit(kCannotRun);
}

// whether uid 65534 gets to the path: every folder on the way open to
// others for entering, the path itself for reading
bool others_reach(const fs::path& path) {
  const fs::path absolute = fs::absolute(path);
  struct stat status {};
  if (::stat(absolute.c_str(), &status) != 0 ||
      (status.st_mode & (S_ISDIR(status.st_mode) ? S_IXOTH : S_IROTH)) == 0) {
    return false;
  }
  for (fs::path folder = absolute.parent_path();;
       folder = folder.parent_path()) {
    if (::stat(folder.c_str(), &status) != 0 ||
        (status.st_mode & S_IXOTH) == 0) {
      return false;
    }
    if (folder == folder.root_path()) {
      return true;
    }
  }
}

// root keeps its uid but loses what lets it pass file permissions, for this
// process and whatever it runs: the owner's bits then hold for it
bool drop_file_capabilities() {
  const int capabilities[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH,
                              CAP_FOWNER};
  for (const int capability : capabilities) {
    if (::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) {
      return false;
    }
  }
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) {
    return false;
  }
  for (const int capability : capabilities) {
    const unsigned bit = 1u << (capability % 32);
    data[capability / 32].effective &= ~bit;
    data[capability / 32].permitted &= ~bit;
    data[capability / 32].inheritable &= ~bit;
  }
  return ::syscall(SYS_capset, &header, data) == 0 &&
         ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) == 0;
}

[[noreturn]] void run_child(const std::function<void()>& check,
                            const std::vector<std::string>& reached) {
  bool reachable = others_reach(".");
  for (const auto& path : reached) {
    reachable = reachable && others_reach(path);
  }
  if (reachable) {
    if (::setgroups(0, nullptr) != 0 ||
        ::setresgid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0 ||
        ::setresuid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0) {
      cannot_run(std::string("cannot drop to uid and gid 65534: ") +
                 std::strerror(errno));
    }
  } else if (!drop_file_capabilities()) {
    // a folder on the way is closed to others (a clone under /root, say)
    cannot_run(std::string("uid 65534 cannot reach the test's files, and "
                           "root cannot drop its file capabilities: ") +
               std::strerror(errno));
  }
  try {
    check();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "exception in the unprivileged child: " << e.what();
  }
  std::fflush(stdout);
  std::fflush(stderr);
  // no destructors or exit handlers: they belong to the parent
  ::_exit(testing::Test::HasFailure() ? 1 : 0);
}

}  // namespace

void as_unprivileged_user(const std::function<void()>& check,
                          const std::vector<std::string>& reached) {
  if (::geteuid() != 0) {
    check();
    return;
  }
  std::error_code error;
  fs::permissions(".", fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::add, error);
  // buffered output would be written twice
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = ::fork();
  if (child < 0) {
    GTEST_SKIP() << "cannot fork a child to drop root's rights: "
                 << std::strerror(errno);
  }
  if (child == 0) {
    run_child(check, reached);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotRun) {
    GTEST_SKIP() << "the check needs a user without root's rights and none "
                    "could run it (reason above)";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the check failed without root's rights (its failures are above)";
}

}  // namespace fixtures
}  // namespace varnel
