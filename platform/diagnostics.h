// What tests read back about the platform: how many objects of each kind are alive, and
// how many times each call was made since the last reset.
#pragma once

#include <cstdint>
#include <string_view>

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

// Calls are counted by their API name ("ImageList_Destroy", "SelectObject", ...).
std::uint64_t CallCount(std::string_view call);
std::uint64_t CallCountTotal();
void ResetCallCounts();

}  // namespace platform
