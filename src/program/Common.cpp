#include "program/Common.h"

#include <algorithm>
#include <cmath>

#include "platform/Platform.h"
#include "program/Program.h"

namespace zem {

int CellOf(float coordinate) {
  // nearbyint rounds in the current mode, which is to-nearest-even unless someone changed it.
  // A coordinate no grid has (NaN, or beyond what an int holds) comes back as -1, which every
  // checked cell access refuses, instead of an undefined conversion.
  const float rounded = std::nearbyint(coordinate);
  if (!(rounded >= -2147483648.0f && rounded < 2147483648.0f)) return -1;
  return static_cast<int>(rounded);
}

int16_t Distance(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  const double dx = static_cast<double>(x1) - x2;
  const double dy = static_cast<double>(y1) - y2;
  // Cells of a grid are never that far apart, but the corners of the 16-bit range are: the result
  // stops at the largest 16-bit value instead of an undefined conversion.
  return static_cast<int16_t>(std::min(std::nearbyint(std::sqrt(dx * dx + dy * dy)), 32767.0));
}

namespace {
uint64_t SplitMix(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
}  // namespace

float Random::Next(uint32_t ticks) {
  state_ ^= static_cast<uint64_t>(ticks) << 17;
  // 24 random bits make every float of [0, 1) with spacing 2^-24 equally likely.
  return static_cast<float>(SplitMix(state_) >> 40) * (1.0f / 16777216.0f);
}

int32_t RandomInRange(Program& p, int32_t low, int32_t high) {
  const float r = p.Rng.Next(p.Platform.Ticks());
  // floor(r * (high - low + 1)) + low, the span in 64 bits so that no range overflows; the result
  // always fits in 32 bits. A reversed range gives what the same formula gives: RandomInRange(1, 0)
  // is always 1, so a one-in-n chance of a table with n = 0 never comes up.
  const int64_t span = static_cast<int64_t>(high) - low + 1;
  return static_cast<int32_t>(static_cast<int64_t>(std::floor(static_cast<double>(r) * span)) + low);
}

}  // namespace zem
