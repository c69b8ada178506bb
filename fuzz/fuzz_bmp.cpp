// Any bytes as a BMP file and as a bitmap resource (headerless DIB).
#include "platform/imagefiles/bmp.h"

#include <cstddef>
#include <cstdint>

using namespace platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    (void)platform::DecodeBmp(bytes);
    (void)platform::DecodeBitmapResource(bytes);
    return 0;
}
