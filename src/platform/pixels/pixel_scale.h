// Scaling a picture to another size, for an image made from a larger (or, lacking one, a
// smaller) picture of itself. Pixels are straight-alpha bgra8888 words (0xAARRGGBB), rows
// top-down and unpadded, in and out.
//
// Promises:
// - Colours are weighted by their alpha, so a transparent pixel, whatever colour it stores,
//   neither darkens nor tints the edge of what is opaque beside it. A result pixel of
//   alpha 0 is 0.
// - When each side shrinks or grows by a whole factor (48 -> 24 and 48 -> 16 shrink by 2
//   and 3, 16 -> 32 grows by 2; 1 counts), the filter is the box: a side that shrinks by k
//   averages k pixels, one that grows by k repeats each pixel k times. Averages are exact
//   and rounded half up.
// - Any other factor (48 -> 32, 32 -> 24, 16 -> 24) is Catmull-Rom bicubic, on both sides,
//   its kernel widened by the factor where a side shrinks so that every source pixel
//   counts. It keeps edges sharp: its negative lobe gives back the contrast that averaging
//   takes from an edge that falls between two result pixels (a one-pixel line stays a
//   line, not two pale ones), it rings far less than the longer windowed-sinc filters
//   (whose halos show round an icon's outline), and at factor 1 it gives every pixel back
//   unchanged. Pixels past the border repeat the border's; results are clamped to 0..255
//   and a colour to its alpha.
// - Sides below 1 or above 32767 (the largest image-list cell), or a source or result past
//   kMaxImagePixels, give an empty result.
#pragma once

#include <cstdint>
#include <vector>

namespace platform::pixel {

std::vector<std::uint32_t> Scale_bgra8888(const std::uint32_t* bgra, int fromW, int fromH,
                                          int toW, int toH);

}  // namespace platform::pixel
