#pragma once

#include "mesh_snapshot.h"

namespace varnel {
namespace measure {

// plain coordinates for the inner loops of the measures: they run millions
// of times and want no wrapper in the way
struct V3 {
  double x, y, z;
};

inline V3 operator-(const V3& a, const V3& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline V3 operator+(const V3& a, const V3& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline V3 operator*(const V3& a, double s) {
  return {a.x * s, a.y * s, a.z * s};
}
inline double dot(const V3& a, const V3& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline V3 to_v3(const Coordinates& c) { return {c[0], c[1], c[2]}; }
inline Coordinates to_coordinates(const V3& v) { return {v.x, v.y, v.z}; }

}  // namespace measure
}  // namespace varnel
