#pragma once

#include <cstdio>
#include <string>

namespace varnel {
namespace host {

/// A live one-line status on a terminal: the phase, and during the
/// simplification the module's counter, read from its progress messages
/// through a Logger listener. Does nothing when disabled (stdout not a
/// terminal, --json or --quiet).
class ProgressLine {
 public:
  explicit ProgressLine(bool enabled);
  ~ProgressLine();

  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void set_phase(const std::string& phase);
  /// Removes the line, before the summary is printed.
  void clear();

 private:
  void show(const std::string& text);

  bool enabled_;
  int listener_{-1};
  std::string phase_;
  bool shown_{false};
};

}  // namespace host
}  // namespace varnel
