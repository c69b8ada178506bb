/*
 * Registers three embedded arrays as resources under the program's own module handle, so they are
 * found by type and number; the logo bypasses that and is returned directly.
 */
#include "resources/tester_resources.h"

#include <corvane/platform/app.h>

#include <cstddef>

using namespace platform;

namespace crvn::embedded {
// The bounds are unknown here, so sizeof cannot work and each length needs its own symbol.
extern const std::uint8_t bitmap101[];
extern const std::size_t bitmap101_size;
extern const std::uint8_t bitmap102[];
extern const std::size_t bitmap102_size;
extern const std::uint8_t corvane_ico[];
extern const std::size_t corvane_ico_size;
extern const std::uint8_t logo_gif[];
extern const std::size_t logo_gif_size;
}  // namespace crvn::embedded

namespace crvn {

void RegisterTesterResources() {
    using namespace embedded;
    const HINSTANCE self = host::AppInstance();
    platform::RegisterResource(self, platform::RT_BITMAP, 101, bitmap101, bitmap101_size);
    platform::RegisterResource(self, platform::RT_BITMAP, 102, bitmap102, bitmap102_size);
    platform::RegisterResource(self, platform::RT_GROUP_ICON, 1, corvane_ico, corvane_ico_size);
}

// The span owns nothing; it views an array of static lifetime.
std::span<const std::uint8_t> TesterLogoGif() {
    return {embedded::logo_gif, embedded::logo_gif_size};
}

}  // namespace crvn
