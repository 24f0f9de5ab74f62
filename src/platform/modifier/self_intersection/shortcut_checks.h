#pragma once

#include <cstdio>
#include <cstdlib>

namespace varnel {

/// True in the verification build (PLENTH_VERIFY_INTERSECTION_SHORTCUTS:
/// the sanitized and fuzzed builds), which also runs the exact pair test
/// wherever one of the rule's shortcuts answered without it. Elsewhere the
/// checks are compiled out.
#ifdef PLENTH_VERIFY_INTERSECTION_SHORTCUTS
constexpr bool kCheckShortcuts = true;
#else
constexpr bool kCheckShortcuts = false;
#endif

/// Aborts, naming the shortcut, unless the exact test agrees with it.
inline void check_shortcut(bool exact_agrees, const char* shortcut) {
  if (!exact_agrees) {
    std::fprintf(stderr, "shortcut wrong: %s\n", shortcut);
    std::abort();
  }
}

}  // namespace varnel
