// The international text chunk (iTXt) of PNG files: its keyword and its text, stored as it
// stands or compressed. A compressed text is inflated through a bound, so that a chunk of
// a few bytes cannot ask for more memory or time than the picture it comes with.
#pragma once

#include "platform/pixels/byte_reader.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// The most a compressed text of a picture this size may inflate to: 1 MiB and 4 bytes a
// pixel, the picture's own size decoded.
std::uint64_t MaxInflatedPngText(std::int64_t width, std::int64_t height);

// The text of iTXt chunk data (keyword, NUL, compression flag and method, language tag,
// NUL, translated keyword, NUL, text) when its keyword is `keyword`: true with `text` set,
// inflated when it is compressed; false, `text` untouched, for another keyword.
Result<bool> ReadPngText(std::span<const std::uint8_t> data, std::string_view keyword,
                         std::uint64_t maxInflated, std::string& text);

}  // namespace platform
