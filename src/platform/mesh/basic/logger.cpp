/*
 * Runs all logging through one spdlog logger, built on first use, that feeds two sinks: coloured
 * stderr and a list of callbacks. A message is checked against the logger's level first, then
 * against each sink's own level, so the console can be quieter than the listeners. Levels are
 * translated to spdlog's on the way in and back again for listeners and queries.
 */
#include "platform/mesh/basic/logger.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

namespace varnel {
namespace {

spdlog::level::level_enum to_spdlog(Logger::Level level) {
  switch (level) {
    case Logger::Level::trace:
      return spdlog::level::trace;
    case Logger::Level::debug:
      return spdlog::level::debug;
    case Logger::Level::info:
      return spdlog::level::info;
    case Logger::Level::warn:
      return spdlog::level::warn;
    case Logger::Level::err:
      return spdlog::level::err;
    case Logger::Level::critical:
      return spdlog::level::critical;
    case Logger::Level::off:
      // Leaves the switch so that off and any value outside the enum share the final return.
      break;
  }
  return spdlog::level::off;
}

Logger::Level from_spdlog(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
      return Logger::Level::trace;
    case spdlog::level::debug:
      return Logger::Level::debug;
    case spdlog::level::info:
      return Logger::Level::info;
    case spdlog::level::warn:
      return Logger::Level::warn;
    case spdlog::level::err:
      return Logger::Level::err;
    case spdlog::level::critical:
      return Logger::Level::critical;
    default:
      break;
  }
  return Logger::Level::off;
}

// forwards the bare message text (no framing) to the registered listeners
class ListenerSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Handles count up from 1 and are not reused after a removal, so a stale handle cannot remove a
  // newer listener.
  int add(Logger::Listener listener) {
    std::lock_guard<std::mutex> guard(mutex_);
    listeners_.emplace_back(++last_handle_, std::move(listener));
    return last_handle_;
  }

  // An unknown or already removed handle is ignored.
  void remove(int handle) {
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
      if (it->first == handle) {
        listeners_.erase(it);
        return;
      }
    }
  }

 protected:
  // base_sink calls this with mutex_ held, the same mutex add and remove lock. Listeners therefore
  // run one at a time, and one must not log an enabled message or add or remove listeners from
  // inside its call, as that would lock the mutex again.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    // Views the message's own buffer, so a listener that keeps the text must copy it.
    const absl::string_view text(msg.payload.data(), msg.payload.size());
    const Logger::Level level = from_spdlog(msg.level);
    for (const auto& listener : listeners_) {
      listener.second(level, text);
    }
  }
  void flush_() override {}

 private:
  int last_handle_{0};
  std::vector<std::pair<int, Logger::Listener>> listeners_;
};

class LoggerState {
 public:
  LoggerState()
      : console_(std::make_shared<spdlog::sinks::stderr_color_sink_mt>()),
        listeners_(std::make_shared<ListenerSink>()),
        logger_("tarnic", {console_, listeners_}) {
    logger_.set_level(spdlog::level::info);
    // The logger's set_pattern reaches both sinks, so the listeners' pattern has to be set after
    // it.
    logger_.set_pattern("[%l] %v");
    listeners_->set_pattern("%v");
  }

  spdlog::logger& logger() { return logger_; }
  ListenerSink& listeners() { return *listeners_; }
  void set_console_level(spdlog::level::level_enum level) {
    console_->set_level(level);
  }

 private:
  // Both sinks are declared before logger_ because members initialise in declaration order and
  // logger_ is built from them.
  std::shared_ptr<spdlog::sinks::stderr_color_sink_mt> console_;
  std::shared_ptr<ListenerSink> listeners_;
  spdlog::logger logger_;
};

LoggerState& state() {
  // never destroyed: messages may still be logged from static destructors
  static LoggerState* instance = new LoggerState();
  return *instance;
}

void log(Logger::Level level, absl::string_view message) {
  // Passed as plain text rather than as a format string, so braces in a message are printed as
  // they are.
  state().logger().log(to_spdlog(level),
                       spdlog::string_view_t(message.data(), message.size()));
}

}  // namespace

void Logger::set_level(Level level) {
  state().logger().set_level(to_spdlog(level));
}

Logger::Level Logger::level() { return from_spdlog(state().logger().level()); }

bool Logger::is_enabled(Level level) {
  // off is excluded explicitly: it ranks above every other level, so should_log alone would accept
  // it.
  return level != Level::off && state().logger().should_log(to_spdlog(level));
}

void Logger::set_console_output(bool enabled) {
  // Writes the same sink level as set_console_level, so the later call wins; enabling the output
  // again resets an earlier console level to trace.
  state().set_console_level(enabled ? spdlog::level::trace
                                    : spdlog::level::off);
}

void Logger::set_console_level(Level level) {
  state().set_console_level(to_spdlog(level));
}

int Logger::add_listener(Listener listener) {
  return state().listeners().add(std::move(listener));
}

void Logger::remove_listener(int handle) { state().listeners().remove(handle); }

void Logger::log_trace(absl::string_view message) {
  log(Level::trace, message);
}
void Logger::log_debug(absl::string_view message) {
  log(Level::debug, message);
}
void Logger::log_info(absl::string_view message) { log(Level::info, message); }
void Logger::log_warn(absl::string_view message) { log(Level::warn, message); }
void Logger::log_error(absl::string_view message) { log(Level::err, message); }
void Logger::log_critical(absl::string_view message) {
  log(Level::critical, message);
}

}  // namespace varnel
