#pragma once

#include <functional>
#include <string>
#include <vector>

namespace varnel {
namespace fixtures {

/// The user and group a root test drops to: "nobody" on Debian.
constexpr unsigned kUnprivilegedId = 65534;

/// Runs `check` where file permissions hold, as a user meets them: in this
/// process when it is not root; as root, in a forked child that drops to
/// user and group 65534 with no supplementary groups (what `setpriv
/// --reuid=65534 --regid=65534 --clear-groups` does), so that a read-only
/// folder or an unreadable file stops it. The current folder is opened to
/// others for reading and entering (not writing) so the child can work
/// there; `reached` lists further paths it must be able to open (a binary
/// it runs, say). Where uid 65534 cannot get to those (a folder on the way
/// closed to others), the child stays root but drops the capabilities that
/// pass file permissions (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH,
/// CAP_FOWNER), so the owner's bits hold for it. Failures in the child fail
/// the calling test; the test is skipped, saying why, only when neither way
/// is open.
void as_unprivileged_user(const std::function<void()>& check,
                          const std::vector<std::string>& reached = {});

}  // namespace fixtures
}  // namespace varnel
