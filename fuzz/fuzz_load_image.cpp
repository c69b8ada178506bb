// LoadImageA as a whole, from memory (see load_image_input.h). Every handle made is
// destroyed again, and nothing else may be left alive.
#include "fuzz/load_image_input.h"
#include "platform/gdi/diagnostics.h"
#include <corvane/platform/gdi.h>
#include <corvane/platform/icons.h>

using namespace platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    UINT type = 0;
    const HANDLE32 h = LoadFuzzInput(data, size, &type);
    if (!h) return 0;
    if (type == IMAGE_BITMAP) DeleteObject(h);
    else if (type == IMAGE_ICON) DestroyIcon(h);
    else DestroyCursor(h);
    if (platform::LiveObjectsTotal() != 0) __builtin_trap();  // a load leaked a handle
    return 0;
}
