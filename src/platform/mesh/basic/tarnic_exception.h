#pragma once

#include <stdexcept>
#include <string>

#include <absl/strings/str_cat.h>
#include "platform/mesh/basic/basic_export.h"

namespace varnel {

/// The mesh library's exception: a runtime error with a message text.
class TARNIC_BASIC_API TarnicException : public std::runtime_error {
 public:
  explicit TarnicException(const std::string& message)
      : std::runtime_error(message) {}

  /// Joins the pieces with absl::StrCat.
  template <typename... Args>
  explicit TarnicException(const absl::AlphaNum& first,
                           const absl::AlphaNum& second, const Args&... rest)
      : std::runtime_error(absl::StrCat(first, second, rest...)) {}
};

/// Throws a TarnicException built from the pieces when the condition fails.
/// Used on checked entry points (public builder calls, file readers).
template <typename... Args>
inline void tarnic_check(bool condition, const Args&... pieces) {
  if (!condition) {
    throw TarnicException(absl::StrCat(pieces...));
  }
}

}  // namespace varnel
