/*
 * Replaces the program's global operator new and delete, so that blocks obtained through them add
 * their requested size to a shared live total and take it off again when deleted. A second total
 * keeps the highest live value since the last reset. The size travels in a header in front of each
 * block, so plain and over-aligned blocks must be released by the form matching their allocation,
 * as the header lengths differ. Resident figures come from the Linux proc files instead.
 */
#include "heap_counter.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

namespace varnel {
namespace bench {
namespace {

// Constant-initialised atomics, so allocations made by static constructors before main are counted
// correctly, from whatever thread.
std::atomic<std::size_t> live{0};
std::atomic<std::size_t> peak{0};

// each block carries its size in front, so delete knows what to take off
constexpr std::size_t kHeader = alignof(std::max_align_t);

// a block of `size` bytes is live now
void count(std::size_t size) {
  // fetch_add answers the old total, so the size is added again: 100 live plus a block of 50 gives
  // 150. A failed exchange reloads `seen`, and the loop ends once another thread has stored a peak
  // at least as high.
  const std::size_t now = live.fetch_add(size) + size;
  std::size_t seen = peak.load();
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
}

void* allocate(std::size_t size) {
  void* block = std::malloc(size + kHeader);
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  *static_cast<std::size_t*>(block) = size;
  // Counted only once malloc has succeeded, and without the header, so the figures are the bytes
  // asked for.
  count(size);
  return static_cast<char*>(block) + kHeader;
}

// an over-aligned block: its size in the `alignment` bytes in front
void* allocate_aligned(std::size_t size, std::size_t alignment) {
  // aligned_alloc wants a multiple of the alignment: 100 bytes at 64 round up to 128, and with the
  // 64 in front 192 are requested. The caller's pointer, 64 bytes in, is still aligned.
  const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
  void* block = std::aligned_alloc(alignment, alignment + rounded);
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  *static_cast<std::size_t*>(block) = size;
  count(size);
  return static_cast<char*>(block) + alignment;
}

void release_aligned(void* pointer, std::size_t alignment) {
  if (pointer == nullptr) {
    return;
  }
  void* block = static_cast<char*>(pointer) - alignment;
  live.fetch_sub(*static_cast<std::size_t*>(block));
  std::free(block);
}

void release(void* pointer) {
  // Deleting null is legal and has no header to read.
  if (pointer == nullptr) {
    return;
  }
  void* block = static_cast<char*>(pointer) - kHeader;
  live.fetch_sub(*static_cast<std::size_t*>(block));
  std::free(block);
}

// Scans word by word, so `name` must include the colon that ends the key. The value is in kB,
// hence the 1024; a file that cannot be opened or lacks the key gives 0.
std::size_t status_field(const char* name) {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == name) {
      std::size_t kibibytes = 0;
      status >> kibibytes;
      return kibibytes * 1024;
    }
  }
  return 0;
}

}  // namespace

std::size_t heap_bytes() { return live.load(); }
std::size_t peak_heap_bytes() { return peak.load(); }
void reset_peak_heap_bytes() { peak.store(live.load()); }

std::size_t resident_bytes() { return status_field("VmRSS:"); }
std::size_t peak_resident_bytes() { return status_field("VmHWM:"); }
void reset_peak_resident_bytes() {
  // writing 5 resets the peak resident size to the current one
  std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace bench
}  // namespace varnel

void* operator new(std::size_t size) { return varnel::bench::allocate(size); }
void* operator new[](std::size_t size) { return varnel::bench::allocate(size); }
void operator delete(void* pointer) noexcept {
  varnel::bench::release(pointer);
}
void operator delete[](void* pointer) noexcept {
  varnel::bench::release(pointer);
}
// The size passed in is ignored, as the header already holds it.
void operator delete(void* pointer, std::size_t) noexcept {
  varnel::bench::release(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
  varnel::bench::release(pointer);
}

// the over-aligned forms too (a mesh's fans are 64-byte aligned)
void* operator new(std::size_t size, std::align_val_t alignment) {
  return varnel::bench::allocate_aligned(size,
                                         static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return varnel::bench::allocate_aligned(size,
                                         static_cast<std::size_t>(alignment));
}
void operator delete(void* pointer, std::align_val_t alignment) noexcept {
  varnel::bench::release_aligned(pointer, static_cast<std::size_t>(alignment));
}
void operator delete[](void* pointer, std::align_val_t alignment) noexcept {
  varnel::bench::release_aligned(pointer, static_cast<std::size_t>(alignment));
}
void operator delete(void* pointer, std::size_t,
                     std::align_val_t alignment) noexcept {
  varnel::bench::release_aligned(pointer, static_cast<std::size_t>(alignment));
}
void operator delete[](void* pointer, std::size_t,
                       std::align_val_t alignment) noexcept {
  varnel::bench::release_aligned(pointer, static_cast<std::size_t>(alignment));
}
