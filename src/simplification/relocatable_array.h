#pragma once

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace varnel {

/// A contiguous growable array of trivially copyable values that grows with
/// realloc. For large blocks the C library can remap the pages instead of
/// copying them, so growing never holds the old and the new block at once
/// (a std::vector briefly needs both: three times the data at a doubling).
template <typename T>
class RelocatableArray {
  static_assert(std::is_trivially_copyable<T>::value,
                "values are moved with realloc");

 public:
  RelocatableArray() = default;
  ~RelocatableArray() { std::free(data_); }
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
    std::free(data_);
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
  void grow() {
    const std::size_t capacity = capacity_ == 0 ? 64 : capacity_ * 2;
    if (capacity > static_cast<std::size_t>(-1) / sizeof(T)) {
      throw std::bad_alloc();
    }
    void* block = std::realloc(static_cast<void*>(data_), capacity * sizeof(T));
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
