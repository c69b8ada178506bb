// The folder of drawn theme icons that <platform/icon_cache.h> promises: one entry a source
// file and colour, holding every size drawn of it, so that a set of four sizes is one file
// to read or write. The theme icon loader is its one user.
//
// An entry's file (little-endian): "CRVNDRW2", the key's length (32) and bytes, the number
// of drawings (32), then each drawing: width and height (32 each), 1 when the alpha is the
// picture's own (8), the CRC-32 of its pixels (32), width * height pixels 0xAARRGGBB,
// top-down. Its name is a hash of the key; the key inside tells entries of equal hashes
// apart. An entry damaged anywhere is ignored whole.
#pragma once

#include "platform/imagefiles/dib.h"
#include "platform/imagefiles/svg_decode.h"

#include <corvane/platform/icon_cache.h>
#include <corvane/platform/wintypes.h>

#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class ThemeIconSource { FromCache, DrawnSvg, ScaledPng, PlainPng };
void CountThemeIcon(ThemeIconSource source);

class DrawnIconEntry {
public:
    // The entry of `source` (a native path), in `colours` for a symbolic icon; one that finds
    // and keeps nothing when the cache is off or the source cannot be stat'ed.
    DrawnIconEntry(const std::string& source, std::optional<SvgPalette> colours);
    ~DrawnIconEntry();  // Flush()
    DrawnIconEntry(const DrawnIconEntry&) = delete;
    DrawnIconEntry& operator=(const DrawnIconEntry&) = delete;

    bool Is(const std::string& source, std::optional<SvgPalette> colours) const {
        return source == source_ && colours == colours_;
    }
    // The kept drawing of width x height, when the entry is there, the user's, sound and of
    // this key (the file is read once, for every size asked after).
    std::optional<DecodedImage> Find(int width, int height);
    // A new drawing, written with the others by Flush.
    void Add(const DecodedImage& drawn);
    // Writes the entry when drawings were added (failures ignored: the icons are drawn
    // either way), then keeps the folder under its bound.
    void Flush();

private:
    void Read();
    void Write(const std::vector<std::uint8_t>& bytes) const;

    std::string source_;
    std::optional<SvgPalette> colours_;
    std::string key_;
    std::string file_;  // empty: no entry
    bool read_ = false, added_ = false;
    std::vector<DecodedImage> drawings_;
};

// What was found sound of a file with the identity given (its device, inode, size, times),
// so that a large file checked once is not checked all through at every start: kept in
// the same folder, one small file a path (named by a hash of it, ".sound"). Nothing is
// known or kept when the cache is off.
bool WasFoundSound(const std::string& path, const std::string& identity);
void RecordFoundSound(const std::string& path, const std::string& identity);

// The folder's path as it is used now, or empty when the cache is off; for tests.
std::string DrawnIconFolder();

}  // namespace platform
