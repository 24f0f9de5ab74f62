/*
 * Marks the calling test as skipped on Windows and never runs the check.
 */
#include "unprivileged.h"

#include <gtest/gtest.h>

namespace varnel {
namespace fixtures {

void as_unprivileged_user(const std::function<void()>& /*check*/,
                          const std::vector<std::string>& /*reached*/) {
  // The macro returns from this function only, so the test's statements after the call still run.
  GTEST_SKIP() << "Windows has no user to drop to here: its file rights are "
                  "access lists, and a folder's read-only mark does not stop "
                  "files being made in it";
}

}  // namespace fixtures
}  // namespace varnel
