// The folder of drawn theme icons that <platform/icon_cache.h> promises: one entry a drawn
// icon, found by its key and kept after a draw. The theme icon loader is its one user.
//
// An entry's file (little-endian): "CRVNDRW1", the key's length (32) and bytes, width and
// height (32 each), 1 when the alpha is the picture's own (8), the CRC-32 of the pixels
// (32), then width * height pixels 0xAARRGGBB, top-down. Its name is a hash of the key; the
// key inside tells entries of equal hashes apart.
#pragma once

#include "platform/imagefiles/dib.h"

#include <corvane/platform/icon_cache.h>
#include <corvane/platform/wintypes.h>

#include <optional>
#include <string>

namespace platform {

enum class ThemeIconSource { FromCache, DrawnSvg, ScaledPng, PlainPng };
void CountThemeIcon(ThemeIconSource source);

class DrawnIconEntry {
public:
    // The entry of `source` (a native path) drawn width x height, in `colour` for a
    // symbolic icon; one that is never found and never kept when the cache is off or the
    // source cannot be stat'ed.
    DrawnIconEntry(const std::string& source, int width, int height, std::optional<COLORREF> colour);

    // The kept pixels, when the entry is there, the user's, sound and of this key.
    std::optional<DecodedImage> Find() const;
    // Writes the entry (failures ignored: the icon is drawn either way), then keeps the
    // folder under its bound.
    void Keep(const DecodedImage& drawn) const;

private:
    std::string key_;
    std::string file_;  // empty: no entry
};

// The folder's path as it is used now, or empty when the cache is off; for tests.
std::string DrawnIconFolder();

}  // namespace platform
