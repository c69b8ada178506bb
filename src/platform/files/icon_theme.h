// The desktop's icon themes, looked up by icon name by the freedesktop icon theme rules,
// and the file found drawn at a size.
//
// Promises:
// - Themes are folders named as the theme in the base folders, in this order: $HOME/.icons,
//   $XDG_DATA_HOME/icons (default ~/.local/share/icons), each of $XDG_DATA_DIRS/icons
//   (default /usr/local/share:/usr/share) and /usr/share/pixmaps. A theme is known by the
//   first index.theme found in them; its icons lie in its folder of every base folder. A
//   name without index.theme anywhere is no theme.
// - A theme's folders are those of Directories then ScaledDirectories, each read with its
//   Size, Scale (1), Type (Threshold; Fixed, Scalable), MinSize and MaxSize (Size),
//   Threshold (2). A folder whose numbers are missing, no whole numbers, or out of range
//   (sizes and scale 1 to 65535) is left out, and so is one whose name leaves the theme's
//   folder (absolute, or with a ".." part); a theme may have any number of folders.
// - The themes searched: the one asked and those it inherits, depth first, each once
//   (a loop of Inherits ends), to 100 deep (a miss then says the deeper themes were not
//   searched), then hicolor. In each theme the icon is looked for by the
//   rules' two passes: the first folder whose size and scale match exactly, else
//   the folder of the least size distance (the first of equals; a Threshold folder's
//   distance is to Size - Threshold .. Size + Threshold, where the written formula
//   would take MinSize and MaxSize and can go negative); in a folder .png before
//   .svg before .xpm (SVG only in a build with SVG). Then the base folders themselves.
//   With fallbacks, a name that no theme holds is cut at its last '-' and tried again,
//   within each theme before the next: a "-symbolic" name tries its shorter symbolic
//   names, then the plain ones ("a-b-symbolic", "a-symbolic", "a-b", "a").
// - What each theme's folders hold is read once and kept; a lookup after the recheck
//   interval (5 s unless set) takes what changed since: a subfolder with entries created,
//   removed or renamed, or itself created, removed, renamed or touched, is listed again
//   alone; a change of index.theme, icon-theme.cache or a theme folder itself reads the
//   theme again; a name that is no theme is looked for again only when a base folder
//   changed. A folder is watched (folder_watch.h) from the first recheck after it was
//   read, which compares its time as before and watches it (a lookup that reads a theme
//   adds no watches); later rechecks read the pending changes and compare the times of
//   only the folders that are not watched (the watch limit reached, a network file
//   system, no inotify, a base folder that does not exist), and of all of them, watched
//   again, when changes were lost (a forked child, the kernel's queue overflowed).
// - A theme folder whose icon-theme.cache is sound and not older than the folder is read
//   from that index instead of folder by folder (icon_theme_cache.h), with the same
//   answers; its subfolders' times are then not compared, only the folder's and the
//   index's, as the index's writer keeps it. A refused index leaves the folders read.
// - A failed lookup sets ERROR_FILE_NOT_FOUND with a reason (last_error.h).
#pragma once

#include "platform/imagefiles/svg_decode.h"
#include <corvane/platform/wintypes.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {

struct ThemeIconQuery {
    std::string name;   // "edit-copy"; no '/'
    int size = 16;      // in logical pixels
    int scale = 1;      // device pixels a logical pixel
    std::string theme;  // empty: DesktopIconTheme()
    bool fallbacks = false;
};

enum class ThemeIconFormat { Png, Svg, Xpm };

struct ThemeIcon {
    std::string path;
    ThemeIconFormat format = ThemeIconFormat::Png;
    bool symbolic = false;  // the name found ends in "-symbolic": drawn in one colour
};

// The theme named in the GTK settings files (gtk-icon-theme-name, GTK 4's then 3's in
// $XDG_CONFIG_HOME and $XDG_CONFIG_DIRS, then ~/.gtkrc-2.0), else the usual theme of
// $XDG_CURRENT_DESKTOP (GNOME: Adwaita, KDE: breeze, MATE: mate), the first that is a theme
// here; else hicolor.
std::string DesktopIconTheme();

std::optional<ThemeIcon> FindThemeIcon(const ThemeIconQuery& query);

// How long a theme's folders are trusted before their times are compared again; 0 compares
// them at every lookup.
void SetIconThemeRecheckInterval(std::chrono::milliseconds interval);

// At most this many folders watched, and never more than by default: half the user's
// fs.inotify.max_user_watches, at most 131,072. The others' times are compared at each
// recheck. Every theme is read again at the next lookup.
void SetIconThemeWatchLimit(std::size_t watches);

// What the cache's rechecks cost since the program started: folders whose times were
// compared, folders listed again, themes read (at the first lookup too), folders watched now.
struct IconThemeRecheckCounts {
    std::uint64_t compared = 0, listed = 0, themesRead = 0;
    std::size_t watches = 0;
};
IconThemeRecheckCounts IconThemeRechecks();

// Whether theme folders' indexes are read (true unless set); every theme is read again at
// the next lookup.
void SetIconThemeIndexesUsed(bool use);

// The icon drawn width x height: an SVG rendered, a PNG scaled (by pixel_scale.h's filter)
// when its own size differs, to fit with its aspect kept (the other side rounded to the
// nearest pixel) and centred on clear pixels. A symbolic icon in
// `colours`: an SVG as the desktop's toolkit colours one (SvgPalette), a PNG wholly in the
// foreground with its alpha kept. A COLORREF gives the foreground, with the toolkit's
// success, warning and error colours. 0 with the last error and a reason when the file
// cannot be read (XPM is not read).
HICON LoadThemeIcon(const ThemeIcon& icon, int width, int height, const SvgPalette& colours);
HICON LoadThemeIcon(const ThemeIcon& icon, int width, int height, COLORREF symbolicColour);

// The same for icons drawn one after another at several sizes: a file asked for again
// right after is not read, parsed or decoded again.
class ThemeIconLoader {
public:
    ThemeIconLoader();
    ~ThemeIconLoader();
    ThemeIconLoader(const ThemeIconLoader&) = delete;
    ThemeIconLoader& operator=(const ThemeIconLoader&) = delete;
    HICON Load(const ThemeIcon& icon, int width, int height, const SvgPalette& colours);
    HICON Load(const ThemeIcon& icon, int width, int height, COLORREF symbolicColour);
    struct Last;  // the file last drawn, decoded; the .cpp's own

private:
    std::unique_ptr<Last> last_;
};

}  // namespace platform
