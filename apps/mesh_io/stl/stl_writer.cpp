/*
 * Encodes triangle arrays as binary STL in a single string. After the header and the count, each
 * triangle contributes its normal, its three corners and two zero bytes. Corners are looked up and
 * written out in full each time, so a vertex shared by six triangles appears six times.
 */
#include <cstdint>
#include <cstring>

#include "files/file_problem.h"
#include "mesh_writers.h"

namespace varnel {
namespace host {
namespace {

void put_float(std::string& out, double value) {
  // Narrowing rounds to the nearest float, so values have to lie within float range already;
  // live_arrays checks coordinates for that when as_floats is set.
  const auto f = static_cast<float>(value);
  char raw[4];
  std::memcpy(raw, &f, 4);  // the format is little-endian, as are we
  out.append(raw, 4);
}

}  // namespace

std::string encode_stl(const SurfaceArrays& arrays, EncodedOutput&) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
                "binary STL is written in the machine's byte order");
  if (arrays.triangles.size() > UINT32_MAX) {
    fail("binary STL holds at most ", UINT32_MAX, " triangles");
  }
  // an 80-byte header, the facet count, 50 bytes a facet
  std::string out(80, '\0');
  const char kHeader[] = "binary STL written by plenth-simplify";
  // Leaves out the terminating zero; the text has to fit in the 80 bytes, whose remainder stays
  // zero.
  std::memcpy(&out[0], kHeader, sizeof kHeader - 1);
  const auto count = static_cast<std::uint32_t>(arrays.triangles.size());
  out.append(reinterpret_cast<const char*>(&count), 4);
  out.reserve(out.size() + 50 * arrays.triangles.size());
  for (std::size_t t = 0; t < arrays.triangles.size(); ++t) {
    for (const double c : triangle_normal(arrays, t)) {
      put_float(out, c);
    }
    for (const index_t v : arrays.triangles[t]) {
      for (const double c : arrays.points[v]) {
        put_float(out, c);
      }
    }
    out.append(2, '\0');  // no attribute bytes
  }
  return out;
}

}  // namespace host
}  // namespace varnel
