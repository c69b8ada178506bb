// The one bound on a picture's size, shared by bitmaps and image files: 2^26 pixels is
// 256 MiB of bgra8888 words, far beyond any picture this program shows, and small enough
// that a hostile file or call cannot exhaust memory. Larger sizes are refused before
// anything is allocated.
#pragma once

#include <cstdint>

namespace platform {

constexpr std::int64_t kMaxImagePixels = std::int64_t(1) << 26;

}  // namespace platform
