#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/mesh/surface/triangulated_surface.h"

// Helpers shared by the fuzz targets: a scratch directory for the files the
// code under test writes, and a loud way to report a finding.

namespace varnel {
namespace fuzz {

/// A fresh directory under TMPDIR (or /tmp), made on the first call and
/// removed again when the process exits normally.
const std::string& scratch_directory();

/// The scratch directory as the working directory while it lives. libFuzzer
/// reads and writes its corpus by relative paths too, so the working
/// directory is only changed around the code under test.
class InScratchDirectory {
 public:
  InScratchDirectory();
  ~InScratchDirectory();

  InScratchDirectory(const InScratchDirectory&) = delete;
  InScratchDirectory& operator=(const InScratchDirectory&) = delete;

 private:
  std::string previous_;
};

/// Prints the finding and aborts, which libFuzzer reports as a crash with
/// the input that caused it.
[[noreturn]] void fail(const std::string& finding);

/// Replaces the file with the bytes; fails loudly when it cannot.
void write_file(const std::string& path, const std::uint8_t* data,
                std::size_t size);

/// The whole file; empty when it cannot be read.
std::string read_file(const std::string& path);

/// Fails when the surface breaks a structural invariant.
void expect_sound(const TriangulatedSurface<3>& surface, const char* what);

}  // namespace fuzz
}  // namespace varnel
