// Module Common: the small operations every subsystem uses: grid rounding, the random draw and
// cell distance.
#pragma once

#include <cstdint>

namespace zem {

struct Program;

// A Boolean that tables or arithmetic see as a number: 16 bits, -1 true, 0 false.
inline constexpr int16_t True16 = -1;
inline constexpr int16_t False16 = 0;

// The grid index that holds a coordinate: the nearest whole number, halves to even (2.5 -> 2).
int CellOf(float coordinate);

// The straight distance between two cells, rounded to the nearest whole number, halves to even
// (at most 32767).
int16_t Distance(int16_t x1, int16_t y1, int16_t x2, int16_t y2);

// The program's pseudo-random generator. Every draw mixes in the platform's tick count, the way
// the game reseeds from the clock, yet two draws in the same millisecond still differ: the tick
// count is folded into the running state instead of replacing it.
class Random {
 public:
  // Reseeds from the clock and draws r uniform in [0, 1).
  float Next(uint32_t ticks);

 private:
  uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

// A whole number from low to high inclusive (draws from the program's generator). With high below
// low it is floor(r * (high - low + 1)) + low all the same: a value from high + 1 to low.
int32_t RandomInRange(Program& p, int32_t low, int32_t high);

}  // namespace zem
