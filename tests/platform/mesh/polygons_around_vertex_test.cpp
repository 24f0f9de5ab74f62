#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "platform/mesh/surface/polygons_around_vertex.h"

namespace varnel {
namespace {

// corners that use every bit of the packing: the last polygon, corner 7
std::vector<PolygonVertex> corners(index_t count) {
  std::vector<PolygonVertex> result;
  for (index_t i = 0; i < count; ++i) {
    result.emplace_back(PolygonsAroundVertex::kMaxPolygons - 1 - 3 * i,
                        static_cast<local_index_t>(i % 8));
  }
  return result;
}

std::vector<PolygonVertex> listed(const PolygonsAroundVertex& fan) {
  return std::vector<PolygonVertex>(fan.begin(), fan.end());
}

// inline up to fourteen corners, on the heap beyond: the same behaviour
TEST(PolygonsAroundVertex, KeepsCornersInOrderInlineAndOnTheHeap) {
  for (const index_t count : {0u, 1u, 13u, 14u, 15u, 29u, 100u}) {
    SCOPED_TRACE(count);
    const std::vector<PolygonVertex> expected = corners(count);
    PolygonsAroundVertex fan;
    for (const PolygonVertex& corner : expected) {
      fan.push_back(corner);
    }
    ASSERT_EQ(fan.size(), count);
    EXPECT_EQ(listed(fan), expected);

    // copies and moves hold the same corners; a moved-from fan is empty
    PolygonsAroundVertex copy = fan;
    EXPECT_TRUE(copy == fan);
    PolygonsAroundVertex moved = std::move(copy);
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(listed(moved), expected);
    copy = moved;
    EXPECT_EQ(listed(copy), expected);

    if (count == 0) {
      continue;
    }
    // erasing keeps the order of the rest, at either end and inside
    std::vector<PolygonVertex> rest = expected;
    for (const std::size_t at : {std::size_t{count} / 2, std::size_t{0}}) {
      if (at >= rest.size()) {
        continue;
      }
      fan.erase(std::find(fan.begin(), fan.end(), rest[at]));
      rest.erase(rest.begin() + at);
      EXPECT_EQ(listed(fan), rest);
    }
    if (!rest.empty()) {
      fan.set(0, PolygonVertex(5, 2));
      EXPECT_EQ(fan.front(), PolygonVertex(5, 2));
    }
    fan.clear();
    EXPECT_TRUE(fan.empty());
    fan.emplace_back(9, 1);
    EXPECT_EQ(listed(fan), (std::vector<PolygonVertex>{PolygonVertex(9, 1)}));
  }
}

}  // namespace
}  // namespace varnel
