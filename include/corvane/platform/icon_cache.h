// Theme icons drawn once and kept across runs, so that a program's second start reads
// pixels instead of drawing SVG again.
//
// Promises:
// - Icons that AddFromIconTheme draws from SVG, or scales from a PNG of another size, are
//   kept in the folder $XDG_CACHE_HOME/corvane-imagelist (default ~/.cache/corvane-imagelist),
//   one file a source and colour holding every size drawn of it (device pixels), keyed by
//   the source file's path, size, modification time, inode and device, the symbolic icon's
//   colours (foreground, success, warning, error) and this library's version: any change of these draws the icon again. PNG icons used at
//   their own size are not kept. The drawings are written when the add that drew them ends.
// - The folder is made mode 0700 and must be the user's own; a folder that is not, or
//   that is a symbolic link, leaves the cache off. Entries not owned by the user, of
//   another version or damaged are ignored and drawn again; each is written aside and
//   renamed into place, so that processes drawing at once never read part of one.
// - The folder is kept under its bound (64 MiB unless set): past it, the entries used
//   least recently (their modification time, renewed by a hit an hour or more after the
//   last) are removed.
// - On unless the environment's CORVANE_ICON_CACHE is "off" or "0" when the first icon is
//   drawn, or SetDrawnIconCacheEnabled(false) is called. A failure of the cache (a full
//   disk, a folder that cannot be made) only draws the icon; it never fails the add.
#pragma once

#include <cstdint>

namespace platform {

void SetDrawnIconCacheEnabled(bool enabled);
void SetDrawnIconCacheLimit(std::uint64_t bytes);

// Theme icons made in this process since it started, by where their pixels came from.
struct ThemeIconCounts {
    std::uint64_t fromCache = 0;  // kept pixels read back
    std::uint64_t drawnSvg = 0;   // drawn from SVG (and then kept)
    std::uint64_t scaledPng = 0;  // scaled from a PNG of another size (and then kept)
    std::uint64_t plainPng = 0;   // a PNG at its own size
};
ThemeIconCounts GetThemeIconCounts();

}  // namespace platform
