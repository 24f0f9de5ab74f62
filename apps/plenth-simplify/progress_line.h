#pragma once

#include <cstdio>
#include <string>

#include "platform/mesh/basic/common.h"

namespace varnel {
namespace host {

/// A live one-line status on stderr when it is a terminal: the phase, and
/// during the simplification the module's counter beside the starting count
/// and the share removed so far, read from its progress messages through a
/// Logger listener. Does nothing when disabled (stderr not a terminal, or
/// --quiet), so stdout only ever holds the summary.
class ProgressLine {
 public:
  explicit ProgressLine(bool enabled);
  ~ProgressLine();

  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  /// Shows the phase; `nb_start` is the triangle count the module's
  /// counter starts from (0 outside the simplification).
  void set_phase(const std::string& phase, index_t nb_start = 0);
  /// Removes the line, before anything else is printed.
  void clear();

 private:
  void show(const std::string& text);

  bool enabled_;
  int listener_{-1};
  std::string phase_;
  index_t nb_start_{0};
  bool shown_{false};
};

}  // namespace host
}  // namespace varnel
