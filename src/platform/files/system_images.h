// The predefined images that LoadImageA gives for module 0: the icons IDI_APPLICATION,
// IDI_ERROR, IDI_QUESTION, IDI_WARNING and IDI_INFORMATION and the cursor IDC_ARROW,
// drawn here at 32 x 32 (simple, but each recognisable by shape and colour).
#pragma once

#ifndef CRVN_PLATFORM_INTERNAL
#error "this header is private to the platform libraries and their tests"
#endif

#include "platform/imagefiles/dib.h"
#include <corvane/platform/wintypes.h>

namespace platform {

// Draws the image of that type and ID into out (32-bit with alpha and a mask); false for
// any other pair. The hot spot is set for the cursor.
bool DrawSystemImage(UINT type, UINT id, DecodedImage& out, int& hotX, int& hotY);

}  // namespace platform
