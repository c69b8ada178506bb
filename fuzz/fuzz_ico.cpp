// Any bytes as an icon or cursor file: the directory, the entry choice and every entry.
#include "platform/imagefiles/ico.h"

#include <cstddef>
#include <cstdint>

using namespace platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const platform::Result<platform::IconDirectory> dir =
        platform::ParseIconDirectory(std::span<const std::uint8_t>(data, size));
    if (!dir) return 0;
    (void)platform::ChooseIconEntry(*dir, 0, 0);
    (void)platform::ChooseIconEntry(*dir, 24, 24);
    for (const platform::IconEntry& entry : dir->entries) (void)platform::DecodeIconEntry(entry);
    return 0;
}
