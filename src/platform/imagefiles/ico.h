// Icon (.ico) and cursor (.cur) files: a directory of entries, each a DIB with its AND
// mask or a PNG. The size of an entry is taken from its own header, not from the
// directory's bytes (which cannot say 256 or more except as 0); an entry larger than
// 256 x 256 is refused. Entries that cannot be used are left out of the directory, which
// fails only when none is left.
#pragma once

#include "platform/imagefiles/dib.h"

#include <cstdint>
#include <span>
#include <vector>

namespace platform {

struct IconEntry {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    int hotX = 0;  // cursors only
    int hotY = 0;
    bool png = false;
    unsigned number = 0;  // its place in the file's directory, from 1, for failures' reasons
    std::span<const std::uint8_t> data;
};

struct IconDirectory {
    bool cursor = false;
    std::vector<IconEntry> entries;  // never empty
};

// Whether the bytes start as an icon or cursor directory does (reserved 0, type 1 or 2):
// enough to tell such a file from others before reading all of it.
bool LooksLikeIconFile(std::span<const std::uint8_t> bytes);
// The entries view the file's bytes, which must outlive them.
Result<IconDirectory> ParseIconDirectory(std::span<const std::uint8_t> file);

// The entry to load for a wanted size. Both 0: the file's own size, which is the size of
// the first entry, in the most colours any entry of that size has. Otherwise the closest
// size (a wanted 0 counts as any), then the most colours, then the larger, then the first.
std::size_t ChooseIconEntry(const IconDirectory& dir, int cx, int cy);

// Decodes an entry; the result always has a mask (for PNG entries, from alpha 0). A
// failure, here or of an entry the directory left out, names the entry's number.
Result<DecodedImage> DecodeIconEntry(const IconEntry& entry);

// One picture to write: 32-bit BGRA with alpha, plus the AND mask (1 = transparent).
struct IconImage {
    int width = 0;
    int height = 0;
    const std::uint32_t* bgra = nullptr;
    const std::uint8_t* mask = nullptr;
    int hotX = 0;
    int hotY = 0;
};
std::vector<std::uint8_t> EncodeIconFile(bool cursor, std::span<const IconImage> images);

}  // namespace platform
