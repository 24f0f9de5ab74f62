#include "unprivileged.h"

#include <grp.h>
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

[[noreturn]] void run_child(const std::function<void()>& check,
                            const std::vector<std::string>& reached) {
  if (::setgroups(0, nullptr) != 0 ||
      ::setresgid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0 ||
      ::setresuid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0) {
    cannot_run(std::string("cannot drop to uid and gid 65534: ") +
               std::strerror(errno));
  }
  if (::access(".", R_OK | X_OK) != 0) {
    cannot_run(std::string("uid 65534 cannot enter the test's folder ") +
               fs::current_path().string() + ": " + std::strerror(errno));
  }
  for (const auto& path : reached) {
    if (::access(path.c_str(), R_OK) != 0) {
      cannot_run("uid 65534 cannot reach " + path + ": " +
                 std::strerror(errno) +
                 " (a folder on its path is closed to others)");
    }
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
      << "the check failed as uid 65534 (its failures are above)";
}

}  // namespace fixtures
}  // namespace varnel
