// Rounding and the run-time library's pseudo-random generator.
#pragma once

#include <cstdint>

namespace plat {

// Nearest integer, ties to even (the original's Round).
int64_t Round(double x);
// Toward zero.
int64_t Trunc(double x);
// The kernel's MulDiv: a * b / c over a 64-bit product, halves rounded away from zero; -1 when
// c is 0 or the result does not fit 32 bits.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

// The run-time library's linear congruential generator:
//   RandSeed := RandSeed * 134775813 + 1;  Random(N) := high 32 bits of (RandSeed * N)
// (RandSeed and N taken as unsigned 32-bit numbers). Reproducible for a given seed.
uint32_t RandSeed();
void SetRandSeed(uint32_t seed);
// 0 <= result < range; 0 when range <= 0.
int32_t Random(int32_t range);
// In [0, 1): the next seed scaled by 2^-32.
double RandomFloat();
// Seeds the generator from the clock.
void Randomize();

}  // namespace plat
