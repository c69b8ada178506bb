// What tests read back about the platform: how many objects of each kind are alive, and
// how many times each call was made since the last reset (call_counts.h).
#pragma once

#include "platform/call_counts.h"

#include <cstdint>

namespace platform {

enum class ObjectKind : std::uint8_t {
    Bitmap = 1,
    DeviceContext,
    Brush,
    Icon,
    Cursor,
    ImageList,
};

std::uint64_t LiveObjects(ObjectKind kind);
std::uint64_t LiveObjectsTotal();

}  // namespace platform
