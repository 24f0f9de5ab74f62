#pragma once

#include <cstddef>

namespace varnel {
namespace bench {

/// Live and peak heap bytes of the whole process, counted by the global
/// operator new and delete of the benchmark program.
std::size_t heap_bytes();
std::size_t peak_heap_bytes();
/// Starts a new peak from the current live bytes.
void reset_peak_heap_bytes();

/// Resident memory of the process now and at its peak (Linux: VmRSS and
/// VmHWM), which also covers blocks from malloc and realloc; 0 elsewhere.
std::size_t resident_bytes();
std::size_t peak_resident_bytes();
/// Starts a new resident peak from the current resident size (Linux).
void reset_peak_resident_bytes();

}  // namespace bench
}  // namespace varnel
