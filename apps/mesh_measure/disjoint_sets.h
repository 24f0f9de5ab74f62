#pragma once

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <vector>

#include "platform/mesh/basic/common.h"

namespace varnel {
namespace measure {

/// Union-find over dense indices; the root of a set is its smallest member.
class DisjointSets {
 public:
  explicit DisjointSets(std::size_t size) : parent_(size) {
    std::iota(parent_.begin(), parent_.end(), 0);
  }
  index_t find(index_t x) {
    while (parent_[x] != x) {
      parent_[x] = parent_[parent_[x]];
      x = parent_[x];
    }
    return x;
  }
  void join(index_t a, index_t b) {
    a = find(a);
    b = find(b);
    if (a != b) {
      parent_[std::max(a, b)] = std::min(a, b);
    }
  }

 private:
  std::vector<index_t> parent_;
};

}  // namespace measure
}  // namespace varnel
