#pragma once

namespace varnel {
namespace measure {

/// Distances up to this share of the bounding-box diagonal are the rounding
/// of the closest-point arithmetic on doubles (1e-16 to 1e-14 of it on an
/// unchanged surface), not a change of shape: even a file of 32-bit floats
/// moves by 1e-8 of it. They are shown as 0.
constexpr double kRoundingNoise = 1e-12;

/// `distance`, or 0 when it is rounding noise for a mesh of that diagonal.
inline double above_rounding_noise(double distance, double diagonal) {
  return distance <= kRoundingNoise * diagonal ? 0. : distance;
}

}  // namespace measure
}  // namespace varnel
