#pragma once

#include <functional>

#include <absl/strings/str_cat.h>
#include <absl/strings/string_view.h>
#include "platform/mesh/basic/basic_export.h"

namespace varnel {

/// Process-wide logger. Messages at or above the current level go to stderr
/// and to every listener. Thread-safe. The default level is info, so debug
/// messages show only when a host asks for them.
class TARNIC_BASIC_API Logger {
 public:
  enum class Level { trace, debug, info, warn, err, critical, off };

  /// Receives every message that passes the level filter.
  using Listener = std::function<void(Level, absl::string_view)>;

  static void set_level(Level level);
  static Level level();
  static bool is_enabled(Level level);

  /// Turns the stderr output on or off; listeners are unaffected.
  static void set_console_output(bool enabled);
  /// Shows on stderr only messages at or above this level (and the logger's
  /// level), so a host can receive debug messages in a listener while the
  /// console stays quiet.
  static void set_console_level(Level level);

  /// Adds a listener and answers a handle for remove_listener.
  static int add_listener(Listener listener);
  static void remove_listener(int handle);

  static void log_trace(absl::string_view message);
  static void log_debug(absl::string_view message);
  static void log_info(absl::string_view message);
  static void log_warn(absl::string_view message);
  static void log_error(absl::string_view message);
  static void log_critical(absl::string_view message);

  /// Joins the pieces with absl::StrCat and logs them at that level. The text
  /// is built only when the level is enabled.
  template <typename... Args>
  static void debug(const Args&... pieces) {
    if (is_enabled(Level::debug)) {
      log_debug(absl::StrCat(pieces...));
    }
  }
  template <typename... Args>
  static void info(const Args&... pieces) {
    if (is_enabled(Level::info)) {
      log_info(absl::StrCat(pieces...));
    }
  }
  template <typename... Args>
  static void warn(const Args&... pieces) {
    if (is_enabled(Level::warn)) {
      log_warn(absl::StrCat(pieces...));
    }
  }
  template <typename... Args>
  static void error(const Args&... pieces) {
    if (is_enabled(Level::err)) {
      log_error(absl::StrCat(pieces...));
    }
  }
};

}  // namespace varnel
