#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "platform/mesh/basic/common.h"
#include "platform/mesh/surface/polygon_vertex.h"

namespace varnel {

/// The corners of every polygon around a vertex, in the order they were
/// added. Each corner is packed into four bytes (the polygon times 8 plus
/// the corner), and fourteen fit inline in one 64-byte cache line: input
/// meshes rarely go above eight, the vertices that edge collapses leave
/// behind often do, and every fan read by the evaluations, the validity
/// test and the collapse is then one line. Longer fans go to the heap.
/// Corners are handed out by value.
class alignas(64) PolygonsAroundVertex {
 public:
  using value_type = PolygonVertex;
  using size_type = std::size_t;
  /// Polygons are numbered below this, corners below 8.
  static constexpr index_t kMaxPolygons = index_t{1} << 29;
  static constexpr std::uint32_t kInline = 14;

  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = PolygonVertex;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = PolygonVertex;

    const_iterator() = default;
    explicit const_iterator(const std::uint32_t* at) : at_(at) {}
    PolygonVertex operator*() const { return unpack(*at_); }
    PolygonVertex operator[](difference_type n) const { return unpack(at_[n]); }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) { return const_iterator(at_++); }
    const_iterator& operator--() {
      --at_;
      return *this;
    }
    const_iterator& operator+=(difference_type n) {
      at_ += n;
      return *this;
    }
    friend const_iterator operator+(const_iterator it, difference_type n) {
      return it += n;
    }
    friend difference_type operator-(const_iterator a, const_iterator b) {
      return a.at_ - b.at_;
    }
    friend bool operator==(const_iterator a, const_iterator b) {
      return a.at_ == b.at_;
    }
    friend bool operator!=(const_iterator a, const_iterator b) {
      return a.at_ != b.at_;
    }

   private:
    friend class PolygonsAroundVertex;
    const std::uint32_t* at_{nullptr};
  };
  using iterator = const_iterator;

  PolygonsAroundVertex() = default;
  PolygonsAroundVertex(const PolygonsAroundVertex& other) { *this = other; }
  PolygonsAroundVertex(PolygonsAroundVertex&& other) noexcept { take(other); }
  PolygonsAroundVertex& operator=(const PolygonsAroundVertex& other) {
    if (this == &other) {
      return *this;
    }
    if (other.capacity_ > kInline) {
      reserve(other.size_);
      std::memcpy(words(), other.heap_, other.size_ * sizeof(std::uint32_t));
    } else {
      // the whole inline line: a copy of a known size
      clear();
      std::memcpy(inline_, other.inline_, sizeof(inline_));
    }
    size_ = other.size_;
    return *this;
  }
  PolygonsAroundVertex& operator=(PolygonsAroundVertex&& other) noexcept {
    if (this != &other) {
      clear();
      take(other);
    }
    return *this;
  }
  ~PolygonsAroundVertex() { clear(); }

  size_type size() const { return size_; }
  bool empty() const { return size_ == 0; }
  PolygonVertex operator[](size_type i) const { return unpack(words()[i]); }
  PolygonVertex front() const { return (*this)[0]; }
  PolygonVertex back() const { return (*this)[size_ - 1]; }
  const_iterator begin() const { return const_iterator(words()); }
  const_iterator end() const { return const_iterator(words() + size_); }

  void push_back(const PolygonVertex& corner) {
    if (size_ == capacity_) {
      reserve(2 * capacity_);
    }
    words()[size_++] = pack(corner);
  }
  void emplace_back(index_t polygon, local_index_t vertex) {
    push_back(PolygonVertex(polygon, vertex));
  }
  /// Replaces the corner at `i`.
  void set(size_type i, const PolygonVertex& corner) {
    words()[i] = pack(corner);
  }
  /// Removes the corner at `at`, keeping the order of the others.
  const_iterator erase(const_iterator at) {
    std::uint32_t* const data = words();
    const std::size_t i = static_cast<std::size_t>(at.at_ - data);
    std::memmove(data + i, data + i + 1,
                 (size_ - i - 1) * sizeof(std::uint32_t));
    --size_;
    return const_iterator(data + i);
  }
  /// Removes every corner and gives heap storage back.
  void clear() {
    if (capacity_ > kInline) {
      std::free(heap_);
    }
    size_ = 0;
    capacity_ = kInline;
  }
  void reserve(size_type n) {
    if (n <= capacity_) {
      return;
    }
    auto* grown =
        static_cast<std::uint32_t*>(std::malloc(n * sizeof(std::uint32_t)));
    if (grown == nullptr) {
      throw std::bad_alloc();
    }
    std::memcpy(grown, words(), size_ * sizeof(std::uint32_t));
    if (capacity_ > kInline) {
      std::free(heap_);
    }
    heap_ = grown;
    capacity_ = static_cast<std::uint32_t>(n);
  }

  friend bool operator==(const PolygonsAroundVertex& a,
                         const PolygonsAroundVertex& b) {
    return a.size_ == b.size_ &&
           std::memcmp(a.words(), b.words(), a.size_ * sizeof(std::uint32_t)) ==
               0;
  }

 private:
  static std::uint32_t pack(const PolygonVertex& corner) {
    return (corner.polygon_id << 3) | corner.vertex_id;
  }
  static PolygonVertex unpack(std::uint32_t word) {
    return PolygonVertex(word >> 3, static_cast<local_index_t>(word & 7));
  }
  std::uint32_t* words() { return capacity_ > kInline ? heap_ : inline_; }
  const std::uint32_t* words() const {
    return capacity_ > kInline ? heap_ : inline_;
  }
  // `other` is left empty, inline
  void take(PolygonsAroundVertex& other) {
    size_ = other.size_;
    capacity_ = other.capacity_;
    if (capacity_ > kInline) {
      heap_ = other.heap_;
    } else {
      std::memcpy(inline_, other.inline_, sizeof(inline_));
    }
    other.size_ = 0;
    other.capacity_ = kInline;
  }

  std::uint32_t size_{0};
  std::uint32_t capacity_{kInline};
  union {
    std::uint32_t inline_[kInline];
    std::uint32_t* heap_;
  };
};

static_assert(sizeof(PolygonsAroundVertex) == 64, "a fan is one cache line");

}  // namespace varnel
