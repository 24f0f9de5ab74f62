#include "progress_line.h"

#include <absl/strings/match.h>
#include <absl/strings/str_cat.h>

#include "platform/mesh/basic/logger.h"

namespace varnel {
namespace host {
namespace {

constexpr absl::string_view kCounterMessage = "nb_active_polygons = ";

}  // namespace

ProgressLine::ProgressLine(bool enabled) : enabled_(enabled) {
  if (!enabled_) {
    return;
  }
  listener_ =
      Logger::add_listener([this](Logger::Level, absl::string_view text) {
        if (absl::StartsWith(text, kCounterMessage)) {
          show(absl::StrCat(phase_, ": ", text.substr(kCounterMessage.size()),
                            " active triangles"));
        }
      });
}

ProgressLine::~ProgressLine() {
  if (listener_ >= 0) {
    Logger::remove_listener(listener_);
  }
  clear();
}

void ProgressLine::set_phase(const std::string& phase) {
  phase_ = phase;
  if (enabled_) {
    show(absl::StrCat(phase, "..."));
  }
}

void ProgressLine::show(const std::string& text) {
  // carriage return and erase-line keep it on one line
  std::fprintf(stdout, "\r\033[K%s", text.c_str());
  std::fflush(stdout);
  shown_ = true;
}

void ProgressLine::clear() {
  if (shown_) {
    std::fprintf(stdout, "\r\033[K");
    std::fflush(stdout);
    shown_ = false;
  }
}

}  // namespace host
}  // namespace varnel
