#pragma once

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace varnel {

/// A contiguous growable array of trivially copyable values that never
/// holds an old and a new block at once while it grows (a std::vector
/// briefly needs both: three times the data at a doubling). On Linux a
/// block from 1 MiB on is a mapping of its own, grown by mremap, which moves
/// page tables, not data. Realloc would do so only for blocks the C library
/// maps, and glibc raises the size it maps from (up to 32 MiB) each time the
/// process frees a mapped block, as hosts do after loading a file: then a
/// realloc copies, and a growing queue held both blocks at its peak (25 MB
/// more on the 1M cube sphere in bench/compare's own process). Elsewhere,
/// realloc.
template <typename T>
class RelocatableArray {
  static_assert(std::is_trivially_copyable<T>::value,
                "values are moved with realloc");

 public:
  RelocatableArray() = default;
  ~RelocatableArray() { give_back(); }
  RelocatableArray(const RelocatableArray&) = delete;
  RelocatableArray& operator=(const RelocatableArray&) = delete;

  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& front() { return data_[0]; }
  T& back() { return data_[size_ - 1]; }

  /// Throws std::bad_alloc when memory runs out; the array is unchanged.
  void push_back(const T& value) {
    if (size_ == capacity_) {
      grow();
    }
    new (data_ + size_) T(value);
    ++size_;
  }
  void pop_back() { --size_; }

  /// Empties the array and gives its block back to the C library.
  void release() {
    give_back();
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
  }

  /// Room for at least `count` values, growing as push_back would; throws
  /// std::bad_alloc when memory runs out, leaving the array unchanged.
  void reserve(std::size_t count) {
    while (capacity_ < count) {
      grow();
    }
  }

 private:
  static constexpr std::size_t kMappedFrom = std::size_t{1} << 20;

  bool mapped() const {
#if defined(__linux__)
    return capacity_ * sizeof(T) >= kMappedFrom;
#else
    return false;
#endif
  }

  void give_back() {
#if defined(__linux__)
    if (mapped()) {
      ::munmap(static_cast<void*>(data_), capacity_ * sizeof(T));
      return;
    }
#endif
    std::free(data_);
  }

  void grow() {
    const std::size_t capacity = capacity_ == 0 ? 64 : capacity_ * 2;
    if (capacity > static_cast<std::size_t>(-1) / sizeof(T)) {
      throw std::bad_alloc();
    }
    const std::size_t bytes = capacity * sizeof(T);
#if defined(__linux__)
    if (bytes >= kMappedFrom) {
      void* block = nullptr;
      if (mapped()) {
        block = ::mremap(static_cast<void*>(data_), capacity_ * sizeof(T),
                         bytes, MREMAP_MAYMOVE);
      } else {
        // the first mapping: what realloc held is at most 1 MiB to copy
        block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block != MAP_FAILED && size_ != 0) {
          std::memcpy(block, static_cast<const void*>(data_),
                      size_ * sizeof(T));
        }
        if (block != MAP_FAILED) {
          std::free(data_);
        }
      }
      if (block == MAP_FAILED) {
        throw std::bad_alloc();
      }
      data_ = static_cast<T*>(block);
      capacity_ = capacity;
      return;
    }
#endif
    void* block = std::realloc(static_cast<void*>(data_), bytes);
    if (block == nullptr) {
      throw std::bad_alloc();
    }
    data_ = static_cast<T*>(block);
    capacity_ = capacity;
  }

  T* data_{nullptr};
  std::size_t size_{0};
  std::size_t capacity_{0};
};

}  // namespace varnel
