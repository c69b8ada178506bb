// The list file: a whole keyed image list in one PNG picture, which any image tool shows
// as a strip of the cells, left to right, in the smallest form that keeps them (a palette,
// RGB with a colour key for masked images only, or 8-bit RGBA). The cell size, the list's
// depth and each image's key and kind of transparency travel in an iTXt chunk of their
// own, compressed unless it is longer than a reader inflates for the picture
// (docs/list-file.md). Each cell's alpha is its 32-bit alpha for an image that has alpha,
// and 255 or 0 from its mask for any other, so that the images come back exactly as the
// list held them: pixels, masks, alpha and keys.
//
// Reading is one pass over the file. It refuses, with a reason, a file without the chunk
// or with two, a compressed text that is damaged or inflates past its bound, a version it
// does not know, a chunk that breaks the format's rules, a strip whose size does not match
// the cells the chunk declares, and counts (more than a list holds) or sizes past the
// limits of pictures: all before the picture's rows are allocated when the chunk comes
// first, as the writer puts it.
#pragma once

#include "platform/pixels/byte_reader.h"
#include <corvane/platform/pixel_words.h>
#include <corvane/platform/wintypes.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace imagelist::listfile {

constexpr int kVersion = 1;
constexpr const char* kKeyword = "Corvane image list";

struct Image {
    std::string key;     // "" for none; any bytes
    bool alpha = false;  // the cell's alpha is the image's own, not its mask
};

struct ListFile {
    int cellWidth = 0;
    int cellHeight = 0;
    int depth = 0;  // bits per pixel of the list that wrote it
    std::vector<Image> images;
    // max(1, images) cells of cellWidth x cellHeight side by side, bgra8888 (0xAARRGGBB),
    // rows top-down; a list without images is one transparent cell.
    platform::PixelWords strip;
    int StripWidth() const { return int(images.empty() ? 1 : images.size()) * cellWidth; }
};

// The largest file a reader takes, and so the largest a writer writes: a file past it
// (long keys stored as they stand, a strip that deflate cannot shrink) is refused as
// TooLarge before anything is saved, instead of written and then never read.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t(256) << 20;

platform::Result<std::vector<std::uint8_t>> EncodeListFile(const ListFile& file,
                                                           std::uint64_t maxBytes = kMaxFileBytes);
platform::Result<ListFile> DecodeListFile(std::span<const std::uint8_t> bytes);

// The file's images appended to an image list of the file's cell size, each with its
// mask or alpha: all of them or, when memory or handles run out, none. The position of
// the first, or -1 (also for a file without images).
int AppendImages(platform::HIMAGELIST list, ListFile& file);

// The list's images and their keys as a list file; false when the list is no live image
// list, its strip would be too large, or an image cannot be read out. keys[p] is the key
// of position p; positions past its end have none.
bool ReadList(platform::HIMAGELIST list, int depthWithoutImages, const std::vector<std::string>& keys,
              ListFile& out);

}  // namespace imagelist::listfile

// Our sources name it short; an alias makes no symbol, so nothing global reaches a program.
namespace listfile = imagelist::listfile;
