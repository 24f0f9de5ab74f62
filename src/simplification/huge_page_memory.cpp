#include "simplification/huge_page_memory.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace varnel {

#if defined(__linux__) && defined(MADV_HUGEPAGE) && defined(MREMAP_FIXED)

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

std::size_t whole_pages(std::size_t bytes) {
  return (bytes + kHugePage - 1) & ~(kHugePage - 1);
}

// `length` bytes of address space at a multiple of the huge page, mapped
// read-write, or null: the mapping is made a huge page longer, then trimmed
void* aligned_mapping(std::size_t length) {
  const std::size_t reserved = length + kHugePage;
  void* mapping = mmap(nullptr, reserved, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) {
    return nullptr;
  }
  const auto start = reinterpret_cast<std::uintptr_t>(mapping);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) {
    munmap(mapping, aligned - start);
  }
  const std::uintptr_t end = start + reserved;
  if (end > aligned + length) {
    munmap(reinterpret_cast<void*>(aligned + length), end - aligned - length);
  }
  return reinterpret_cast<void*>(aligned);
}

// a refusal (no huge pages in this kernel) leaves ordinary pages
void advise(void* block, std::size_t length) {
  madvise(block, length, MADV_HUGEPAGE);
}

}  // namespace

void* HugePageMemory::allocate(std::size_t bytes) {
  const std::size_t length = whole_pages(bytes);
  void* block = aligned_mapping(length);
  if (block != nullptr) {
    advise(block, length);
  }
  return block;
}

void* HugePageMemory::reallocate(void* block, std::size_t old_bytes,
                                 std::size_t new_bytes) {
  const std::size_t old_length = whole_pages(old_bytes);
  const std::size_t new_length = whole_pages(new_bytes);
  if (new_length == old_length) {
    return block;
  }
  // in place when the addresses after the block are free
  if (mremap(block, old_length, new_length, 0) != MAP_FAILED) {
    advise(block, new_length);
    return block;
  }
  // otherwise the pages move, tables and all, to an aligned range, so the
  // huge pages already made stay whole
  void* target = aligned_mapping(new_length);
  if (target == nullptr) {
    return nullptr;
  }
  void* moved = mremap(block, old_length, new_length,
                       MREMAP_MAYMOVE | MREMAP_FIXED, target);
  if (moved == MAP_FAILED) {
    munmap(target, new_length);
    return nullptr;
  }
  advise(moved, new_length);
  return moved;
}

void HugePageMemory::release(void* block, std::size_t bytes) {
  munmap(block, whole_pages(bytes));
}

#else

void* HugePageMemory::allocate(std::size_t bytes) { return std::malloc(bytes); }

void* HugePageMemory::reallocate(void* block, std::size_t /*old_bytes*/,
                                 std::size_t new_bytes) {
  return std::realloc(block, new_bytes);
}

void HugePageMemory::release(void* block, std::size_t /*bytes*/) {
  std::free(block);
}

#endif

}  // namespace varnel
