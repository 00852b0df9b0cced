// Switch for the raw-row block transfers between DIBs (StretchBlt and depth-converting BitBlt
// with SRCCOPY). Off, every such transfer takes the general per-pixel path: the tests compare
// the two, pixel for pixel.
#pragma once

namespace plat::gdi {

void SetFastBlits(bool on);
bool FastBlitsEnabled();

}  // namespace plat::gdi
