// What tests read back about the platform: how many objects of each kind are alive, and
// how many times each call was made since the last reset (call_counts.h); and a handle
// table that tests can make all but full.
#pragma once

#include "platform/gdi/call_counts.h"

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

// While one lives, the handle table takes only `freeSlots` objects more than it held when
// the limit was made (each object freed meanwhile gives its slot back), as a table with
// that many slots left would. Limits do not nest.
class HandleTableLimit {
public:
    explicit HandleTableLimit(std::uint32_t freeSlots);
    ~HandleTableLimit();
    HandleTableLimit(const HandleTableLimit&) = delete;
    HandleTableLimit& operator=(const HandleTableLimit&) = delete;
};

}  // namespace platform
