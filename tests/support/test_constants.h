#pragma once
// Constants that the tests of several folders share. A folder's test files are compiled together in
// batches, so a file takes these with a using-declaration instead of defining its own copy.

#include <limits>
#include <numbers>
#include <vector>

namespace qvtest {

inline constexpr int kRate = 48000;  // the sample rate the tests render and mix at
inline constexpr double kPi = std::numbers::pi;
inline constexpr float kPiF = std::numbers::pi_v<float>;
inline constexpr float kDeg = kPiF / 180.0f;  // one degree in radians
inline constexpr float kHalf = 0.70710677f;   // sqrt(1/2), the equal-power gain of a centred pan
inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Speaker role lists of the common layouts, in the mixer's role numbers.
inline const std::vector<int> kStereo = {0, 1};
inline const std::vector<int> k51 = {0, 1, 2, 3, 4, 5};
inline const std::vector<int> k714 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

}  // namespace qvtest
