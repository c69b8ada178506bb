// The tester's compiled-in pictures: bitmap resources 101 (640 x 24, 24 bits per pixel)
// and 102 (the same strip in the 16 VGA colours), the window icon, and the logo.
#pragma once

#include <cstdint>
#include <span>

namespace crvn {

// Registers, for the program's own module instance, RT_BITMAP 101 and 102 (packed DIB
// data) and RT_GROUP_ICON 1 (the whole 32 x 32, 16-colour icon file). Safe to call again.
void RegisterTesterResources();

// The bytes of the 86 x 24 GIF logo.
std::span<const std::uint8_t> TesterLogoGif();

}  // namespace crvn
