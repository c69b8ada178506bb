// Any bytes as a theme folder's icon-theme.cache: the whole check, then lookups of every
// string the bytes hold (so that names the index does hold are followed down their chains
// and image lists) and of a name it cannot hold.
#include "platform/files/icon_theme_cache.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

using namespace platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const Result<IconThemeIndex> index = IconThemeIndex::Parse(bytes);
    if (!index) return 0;
    // Every image given names a folder of the list and a kind the lookup knows.
    const auto count = [&](std::uint16_t folder, std::uint8_t kinds) {
        if (folder >= index->Folders().size() || kinds == 0 || kinds > 7) __builtin_trap();
    };
    const char* text = reinterpret_cast<const char*>(data);
    for (std::size_t at = 0, lookups = 0; at < size && lookups < 4096; ++lookups) {
        const void* nul = std::memchr(text + at, 0, size - at);
        const std::size_t end = nul ? std::size_t(static_cast<const char*>(nul) - text) : size;
        index->ForEachImage(std::string_view(text + at, end - at), count);
        at = end + 1;
    }
    index->ForEachImage(std::string_view("\xff-no-such-icon"), count);
    return 0;
}
