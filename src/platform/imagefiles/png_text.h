// Text chunks of PNG files, found in the file's bytes without decoding the picture: the
// international text chunk (iTXt) of a keyword, uncompressed, as png_encode.h writes it.
// Every chunk up to the one found is walked through the bounds-checked reader with its
// length checked against the file and its CRC checked, so a damaged chunk is refused
// rather than read.
#pragma once

#include "platform/pixels/byte_reader.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// The text of the one iTXt chunk whose keyword is `keyword`: Invalid when there is none
// or more than one (which of two would be meant cannot be told), Unsupported when it is
// compressed.
Result<std::string_view> FindPngText(std::span<const std::uint8_t> bytes, std::string_view keyword);

}  // namespace platform
