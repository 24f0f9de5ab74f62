/*
 * Draws a status line on stderr that is rewritten in place, fed by set_phase and by counter
 * messages caught through a Logger listener. The listener combines each counter value with the
 * phase and starting count that set_phase stored last.
 */
#include "progress_line.h"

#include <absl/strings/numbers.h>
#include <absl/strings/str_cat.h>
#include <absl/strings/str_format.h>
#include <absl/strings/strip.h>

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
        // A counter of 750 after a start of 1000 shows "25.0% removed". A zero start means no
        // count is expected, and skipping it also avoids dividing by zero.
        index_t nb_active = 0;
        if (!absl::ConsumePrefix(&text, kCounterMessage) ||
            !absl::SimpleAtoi(text, &nb_active) || nb_start_ == 0) {
          return;
        }
        show(absl::StrFormat("%s: %u of %u triangles, %.1f%% removed", phase_,
                             nb_active, nb_start_,
                             100. * (1. - double(nb_active) / nb_start_)));
      });
}

// The listener holds a pointer to this object, so it is removed first; after that no message can
// redraw the line that clear erases.
ProgressLine::~ProgressLine() {
  if (listener_ >= 0) {
    Logger::remove_listener(listener_);
  }
  clear();
}

void ProgressLine::set_phase(const std::string& phase, index_t nb_start) {
  phase_ = phase;
  nb_start_ = nb_start;
  if (enabled_) {
    show(absl::StrCat(phase, "..."));
  }
}

void ProgressLine::show(const std::string& text) {
  // carriage return and erase-line keep it on one line
  std::fprintf(stderr, "\r\033[K%s", text.c_str());
  std::fflush(stderr);
  shown_ = true;
}

void ProgressLine::clear() {
  if (shown_) {
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    shown_ = false;
  }
}

}  // namespace host
}  // namespace varnel
