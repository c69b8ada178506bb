// Icon themes as icon_theme.h promises them. Each theme is read into one table from icon
// name to the places that hold it (folder, base folder, extensions), in the order the
// lookup rules visit them, so that a lookup walks the few places of one name
// instead of probing every folder of every theme.
#include "platform/files/icon_theme.h"

#include "platform/files/drawn_icon_cache.h"
#include "platform/files/folder_watch.h"
#include "platform/files/icon_theme_cache.h"
#include "platform/files/load_image.h"
#include "platform/files/whole_file.h"
#include "platform/gdi/error_reason.h"
#include "platform/imagefiles/png_decode.h"
#include "platform/imagefiles/svg_decode.h"
#include "platform/pixels/pixel.h"
#include "platform/pixels/pixel_scale.h"
#include <corvane/platform/last_error.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace platform {

namespace {

// index.theme files of real themes are under 200 KiB; settings files far less.
constexpr std::uint64_t kMaxIndexBytes = std::uint64_t(4) << 20;
// Icon files: far above any icon.
constexpr std::uint64_t kMaxIconBytes = std::uint64_t(64) << 20;
constexpr int kMaxFolderNumber = 65535;
// Real themes inherit two or three deep; a chain far past that is a made one, walked only
// this far so that a lookup stays quick and its memory small.
constexpr std::size_t kMaxInheritsDepth = 100;

enum class DirType { Fixed, Scalable, Threshold };

struct SubDir {
    std::string name;  // "16x16/actions"
    DirType type = DirType::Threshold;
    int size = 0, scale = 1, minSize = 0, maxSize = 0, threshold = 2;
};

// Extensions a place holds, as bits in the order a folder is searched.
constexpr std::uint8_t kPng = 1, kSvg = 2, kXpm = 4;

struct Place {
    std::uint32_t dir;   // index into Theme::dirs
    std::uint32_t base;  // index into Theme::bases
    std::uint8_t exts;
};

// What a theme or the base folders were read from, with its time then.
struct Stamp {
    enum class Kind : std::uint8_t {
        Base,         // a base folder: its loose icons, and which themes it holds
        ThemeFolder,  // "<base>/<theme>": index.theme, icon-theme.cache and subfolders in it
        File,         // index.theme, icon-theme.cache: watched through their folder
        Folder,       // a subfolder of the theme, `dir` in `base` (Theme's indexes), read alone
    };
    std::string path;
    timespec mtime{};
    bool exists = false;
    bool covered = false;  // its changes are watched: its time is not compared at a recheck
    Kind kind = Kind::Base;
    std::uint32_t rootLength = 0;  // path's base folder, where its watches start
    std::uint32_t dir = 0, base = 0;
    // A Folder's icon names when it was listed (keys of Theme::icons, whose nodes stay put),
    // so that listing it again takes out its own places without a walk of every name.
    std::vector<const std::string*> names;
};

// A base folder's theme folder whose icon-theme.cache stands for its subfolders.
struct IndexedBase {
    std::uint32_t base;
    IndexFile file;
    std::vector<std::int32_t> dirOf;  // for each folder of the index, its Theme::dirs index or -1
};

struct Theme {
    std::string name;
    std::vector<std::string> parents;
    std::vector<std::string> bases;  // "<base>/<name>" folders that exist
    std::vector<SubDir> dirs;
    std::unordered_map<std::string, std::vector<Place>> icons;  // of the bases without an index
    std::vector<IndexedBase> indexed;
};

// ---- reading ------------------------------------------------------------------------------

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::vector<std::string> SplitList(std::string_view s, char by) {
    std::vector<std::string> out;
    while (true) {
        const std::size_t at = s.find(by);
        const std::string_view item = Trim(s.substr(0, at));
        if (!item.empty()) out.emplace_back(item);
        if (at == std::string_view::npos) return out;
        s.remove_prefix(at + 1);
    }
}

// The key=value lines of a desktop-entry style file, by group; localised keys left out.
using Groups = std::unordered_map<std::string, std::unordered_map<std::string, std::string>>;

Groups ParseGroups(std::string_view text) {
    Groups groups;
    std::unordered_map<std::string, std::string>* group = nullptr;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = Trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            group = &groups[std::string(line.substr(1, line.size() - 2))];
            continue;
        }
        const std::size_t eq = line.find('=');
        if (!group || eq == std::string_view::npos) continue;
        const std::string_view key = Trim(line.substr(0, eq));
        if (key.find('[') != std::string_view::npos) continue;
        group->emplace(std::string(key), std::string(Trim(line.substr(eq + 1))));
    }
    return groups;
}

std::optional<std::string> ReadText(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    const DWORD kept = GetLastError();
    const DWORD rc = ReadWholeFile(path, kMaxIndexBytes, bytes);
    SetLastError(kept);  // a file that is not there is no failure of the lookup
    if (rc != ERROR_SUCCESS) return std::nullopt;
    return std::string(bytes.begin(), bytes.end());
}

// A whole number in [low, kMaxFolderNumber], or the fallback when the key is absent; an
// empty result for a value that is not one.
std::optional<int> Number(const std::unordered_map<std::string, std::string>& group, const char* key, int low,
                          int fallback) {
    const auto it = group.find(key);
    if (it == group.end()) return fallback;
    int v = 0;
    const char* first = it->second.data();
    const char* last = first + it->second.size();
    const auto [end, ec] = std::from_chars(first, last, v);
    if (ec != std::errc() || end != last || v < low || v > kMaxFolderNumber) return std::nullopt;
    return v;
}

// A folder named relative to the theme's and staying inside it: a name that is absolute or
// steps up with "..", once joined to the theme's folder, would find icons anywhere.
bool StaysInTheme(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos) return false;
    while (!name.empty()) {
        const std::size_t slash = name.find('/');
        if (name.substr(0, slash) == "..") return false;
        name.remove_prefix(slash == std::string_view::npos ? name.size() : slash + 1);
    }
    return true;
}

std::optional<SubDir> ReadSubDir(const std::string& name, const std::unordered_map<std::string, std::string>& group) {
    if (!StaysInTheme(name)) return std::nullopt;
    SubDir d;
    d.name = name;
    const std::optional<int> size = Number(group, "Size", 1, 0);
    if (!size || !*size) return std::nullopt;
    d.size = *size;
    const std::optional<int> scale = Number(group, "Scale", 1, 1);
    const std::optional<int> minSize = Number(group, "MinSize", 1, d.size);
    const std::optional<int> maxSize = Number(group, "MaxSize", 1, d.size);
    const std::optional<int> threshold = Number(group, "Threshold", 0, 2);
    if (!scale || !minSize || !maxSize || !threshold) return std::nullopt;
    d.scale = *scale;
    d.minSize = *minSize;
    d.maxSize = *maxSize;
    d.threshold = *threshold;
    const auto type = group.find("Type");
    if (type != group.end() && type->second == "Fixed") d.type = DirType::Fixed;
    else if (type != group.end() && type->second == "Scalable") d.type = DirType::Scalable;
    return d;
}

std::uint8_t ExtensionBit(std::string_view file, std::string_view& stem) {
    const std::size_t dot = file.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return 0;
    const std::string_view ext = file.substr(dot + 1);
    stem = file.substr(0, dot);
    if (ext == "png") return kPng;
    if (ext == "svg") return SvgSupported() ? kSvg : 0;
    if (ext == "xpm") return kXpm;
    return 0;
}

// Calls `each(stem, bit)` for every icon file of a folder.
template <class Each>
void ListIcons(const std::string& folder, Each each) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* e = ::readdir(dir)) {
        std::string_view stem;
        if (const std::uint8_t bit = ExtensionBit(e->d_name, stem)) each(stem, bit);
    }
    ::closedir(dir);
}

// Takes the stamp's time; with a watch, watches it first (its way from its base folder,
// then the folder itself), so that a change made after its time is taken is seen. A folder
// that is not there is watched through the one above; a base folder is not (its time is
// compared at each recheck, and when it comes or goes what lies in it is read again).
// Whether the time differs from the one kept.
bool Observe(FolderWatch* watch, Stamp& s) {
    const std::string_view path = s.path;
    const bool base = s.kind == Stamp::Kind::Base, file = s.kind == Stamp::Kind::File;
    bool covered = watch && (base || watch->Cover(path.substr(0, s.rootLength), path.substr(0, path.rfind('/'))) !=
                                         FolderWatch::Coverage::NotSeen);
    const FolderWatch::Added own = covered && !file ? watch->Add(s.path) : FolderWatch::Added::Unwatchable;
    struct stat st {};
    const bool exists = ::stat(s.path.c_str(), &st) == 0;
    if (covered && !file) {
        // One that came between the watch and the stat is compared again at the next recheck.
        covered = own == FolderWatch::Added::Watched ? !exists || watch->Confirm(s.path, st.st_dev)
                                                     : own == FolderWatch::Added::Absent && !exists && !base;
    }
    s.covered = covered;
    const timespec mtime = exists ? st.st_mtim : timespec{};
    const bool changed = exists != s.exists || mtime.tv_sec != s.mtime.tv_sec || mtime.tv_nsec != s.mtime.tv_nsec;
    s.exists = exists;
    s.mtime = mtime;
    return changed;
}

// A stamp of what is read now; its folder is watched from the next recheck on, so that a
// lookup that reads a theme pays no watches (100,000 folders take 100,000 calls) and a
// program that looks up icons once never watches.
Stamp Observed(std::string path, std::size_t rootLength, Stamp::Kind kind) {
    Stamp s;
    s.path = std::move(path);
    s.rootLength = std::uint32_t(rootLength);
    s.kind = kind;
    (void)Observe(nullptr, s);
    return s;
}

bool IsPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::string Env(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

std::string Home() { return Env("HOME", ""); }

std::vector<std::string> BaseFolders() {
    std::vector<std::string> bases;
    const std::string home = Home();
    if (!home.empty()) bases.push_back(home + "/.icons");
    const std::string dataHome = Env("XDG_DATA_HOME", home.empty() ? "" : home + "/.local/share");
    if (!dataHome.empty()) bases.push_back(dataHome + "/icons");
    for (const std::string& d : SplitList(Env("XDG_DATA_DIRS", "/usr/local/share:/usr/share"), ':'))
        bases.push_back(d + "/icons");
    bases.push_back("/usr/share/pixmaps");
    return bases;
}

// ---- the cache ------------------------------------------------------------------------------

// Whether theme folders' indexes stand for their subfolders; guarded by the cache's mutex.
bool useIndexes = true;

bool UseIndexes() { return useIndexes; }

// The theme folders (`bases` of `theme`) whose index is sound and up to date; the others are
// read folder by folder.
void ReadIndexes(Theme& theme) {
    std::unordered_map<std::string_view, std::int32_t> dirIndex;
    for (std::size_t d = 0; d < theme.dirs.size(); ++d) dirIndex.emplace(theme.dirs[d].name, std::int32_t(d));
    for (std::size_t b = 0; b < theme.bases.size(); ++b) {
        Result<IndexFile> file = IndexOfFolder(theme.bases[b]);
        if (!file) continue;  // FIXME: the reason an index is refused is not reported anywhere yet
        IndexedBase& indexed = theme.indexed.emplace_back(IndexedBase{std::uint32_t(b), std::move(*file), {}});
        for (const std::string_view folder : indexed.file.index.Folders()) {
            const auto it = dirIndex.find(folder);
            indexed.dirOf.push_back(it == dirIndex.end() ? -1 : it->second);
        }
    }
}

bool IsIndexed(const Theme& theme, std::size_t base) {
    return std::any_of(theme.indexed.begin(), theme.indexed.end(),
                       [&](const IndexedBase& i) { return i.base == base; });
}

// The places of `name` in the indexed bases, added to those read from folders, in the
// order the folders would have been read: by folder, then base folder.
std::vector<Place> PlacesOf(const Theme& t, const std::string& name) {
    std::vector<Place> places;
    if (const auto it = t.icons.find(name); it != t.icons.end()) places = it->second;
    if (t.indexed.empty()) return places;
    const std::uint8_t known = SvgSupported() ? kPng | kSvg | kXpm : kPng | kXpm;
    static_assert(kPng == kIndexedPng && kSvg == kIndexedSvg && kXpm == kIndexedXpm);
    for (const IndexedBase& i : t.indexed)
        i.file.index.ForEachImage(name, [&](std::uint16_t folder, std::uint8_t kinds) {
            if (i.dirOf[folder] >= 0 && (kinds & known))
                places.push_back({std::uint32_t(i.dirOf[folder]), i.base, std::uint8_t(kinds & known)});
        });
    std::sort(places.begin(), places.end(),
              [](const Place& a, const Place& b) { return a.dir != b.dir ? a.dir < b.dir : a.base < b.base; });
    return places;
}

// One theme as read, with the times of what it was read from.
struct LoadedTheme {
    std::unique_ptr<Theme> theme;  // null: no index.theme anywhere
    std::vector<Stamp> stamps;
    // The stamps whose changes are not watched, compared at each recheck; the stamps by
    // path, to find those a change touches, sorted at the first recheck (a theme read and
    // never rechecked is not sorted: 100,000 folders take 30 ms).
    std::vector<std::uint32_t> uncovered;
    std::vector<std::pair<std::string_view, std::uint32_t>> byPath;
    void Index() {
        if (byPath.size() == stamps.size()) return;
        byPath.clear();
        for (std::uint32_t i = 0; i < stamps.size(); ++i) byPath.emplace_back(stamps[i].path, i);
        std::sort(byPath.begin(), byPath.end());
    }
};

// The icons of the subfolder `folder` stands for, added to the places in folder order.
void ListFolder(Theme& theme, Stamp& folder) {
    const std::uint32_t d = folder.dir, b = folder.base;
    ListIcons(folder.path, [&](std::string_view stem, std::uint8_t bit) {
        const auto entry = theme.icons.try_emplace(std::string(stem)).first;
        std::vector<Place>& places = entry->second;
        const auto at = std::lower_bound(places.begin(), places.end(), std::pair(d, b), [](const Place& p, auto key) {
            return std::pair(p.dir, p.base) < key;
        });
        if (at != places.end() && at->dir == d && at->base == b) {
            at->exts |= bit;
            return;
        }
        places.insert(at, {d, b, bit});
        folder.names.push_back(&entry->first);
    });
}

// The places ListFolder added for `folder` taken out again; a name no folder holds then
// leaves the table (no other folder's names point at it).
void Unlist(Theme& theme, Stamp& folder) {
    for (const std::string* name : folder.names) {
        const auto entry = theme.icons.find(*name);
        if (entry == theme.icons.end()) continue;
        std::erase_if(entry->second, [&](const Place& p) { return p.dir == folder.dir && p.base == folder.base; });
        if (entry->second.empty()) theme.icons.erase(entry);
    }
    folder.names.clear();
}

LoadedTheme ReadTheme(const std::string& name, const std::vector<std::string>& bases) {
    LoadedTheme loaded;
    auto theme = std::make_unique<Theme>();
    theme->name = name;
    std::optional<std::string> index;
    for (const std::string& base : bases) {
        const std::string folder = base + "/" + name;
        Stamp& stamp = loaded.stamps.emplace_back(Observed(folder, base.size(), Stamp::Kind::ThemeFolder));
        if (!stamp.exists) continue;
        stamp.base = std::uint32_t(theme->bases.size());
        theme->bases.push_back(folder);
        if (!index) {
            loaded.stamps.push_back(Observed(folder + "/index.theme", base.size(), Stamp::Kind::File));
            index = ReadText(folder + "/index.theme");
        }
    }
    // A name no base folder holds is no theme; it is looked for again when a base folder
    // changes (the base folders' own times, kept with their loose icons, tell that), not
    // by a time of each base for each name, which a theme inheriting many names that are
    // no theme would make a check of thousands of folders.
    if (theme->bases.empty()) loaded.stamps.clear();
    if (!index) return loaded;
    const Groups groups = ParseGroups(*index);
    const auto head = groups.find("Icon Theme");
    if (head == groups.end()) return loaded;
    const auto value = [&](const char* key) {
        const auto it = head->second.find(key);
        return it == head->second.end() ? std::string() : it->second;
    };
    theme->parents = SplitList(value("Inherits"), ',');
    std::vector<std::string> names = SplitList(value("Directories"), ',');
    for (std::string& n : SplitList(value("ScaledDirectories"), ',')) names.push_back(std::move(n));
    std::unordered_set<std::string> seen;
    for (const std::string& n : names) {
        const auto group = groups.find(n);
        if (group == groups.end() || !seen.insert(n).second) continue;
        if (std::optional<SubDir> d = ReadSubDir(n, group->second)) theme->dirs.push_back(std::move(*d));
    }
    if (UseIndexes()) ReadIndexes(*theme);
    const auto rootOf = [&](std::uint32_t b) { return theme->bases[b].size() - name.size() - 1; };
    for (std::uint32_t b = 0; b < theme->bases.size(); ++b)
        loaded.stamps.push_back(
            Observed(theme->bases[b] + "/icon-theme.cache", rootOf(b), Stamp::Kind::File));
    for (std::uint32_t d = 0; d < theme->dirs.size(); ++d)
        for (std::uint32_t b = 0; b < theme->bases.size(); ++b) {
            if (IsIndexed(*theme, b)) continue;
            Stamp& stamp = loaded.stamps.emplace_back(
                Observed(theme->bases[b] + "/" + theme->dirs[d].name, rootOf(b), Stamp::Kind::Folder));
            stamp.dir = d;
            stamp.base = b;
            if (stamp.exists) ListFolder(*theme, stamp);
        }
    loaded.theme = std::move(theme);
    return loaded;
}

// Read and not yet watched: every stamp is compared at the first recheck.
LoadedTheme LoadTheme(const std::string& name, const std::vector<std::string>& bases) {
    LoadedTheme loaded = ReadTheme(name, bases);
    loaded.uncovered.resize(loaded.stamps.size());
    std::iota(loaded.uncovered.begin(), loaded.uncovered.end(), 0u);
    return loaded;
}

// The icon files of the base folders themselves, for names no theme holds.
struct Unthemed {
    std::vector<std::unordered_map<std::string, std::uint8_t>> perBase;
    std::vector<Stamp> stamps;
};

Unthemed LoadUnthemed(const std::vector<std::string>& bases) {
    Unthemed u;
    for (const std::string& base : bases) {
        u.stamps.push_back(Observed(base, base.size(), Stamp::Kind::Base));
        auto& files = u.perBase.emplace_back();
        ListIcons(base, [&](std::string_view stem, std::uint8_t bit) { files[std::string(stem)] |= bit; });
    }
    return u;
}

}  // namespace

std::string DesktopIconTheme();

namespace {

// The themes a lookup searches, in order, hicolor last; `cut` when the Inherits chain went
// deeper than kMaxInheritsDepth and the themes past it were left out.
struct Chain {
    std::vector<const Theme*> themes;
    bool cut = false;
};

// What a recheck found changed of one theme: all of it, or these subfolders (stamp indexes).
struct Affected {
    bool whole = false;
    std::vector<std::uint32_t> folders;
    void Add(const Stamp& s, std::uint32_t i) {
        if (s.kind == Stamp::Kind::Folder) folders.push_back(i);
        else whole = true;
    }
};

// Calls each(stamp index) for the stamps at `path` and, with `below`, in folders below it.
template <class Each>
void StampsAt(const LoadedTheme& t, const std::string& path, bool below, Each each) {
    const auto from = [&](std::string_view key) {
        return std::lower_bound(t.byPath.begin(), t.byPath.end(), key,
                                [](const auto& entry, std::string_view k) { return entry.first < k; });
    };
    for (auto it = from(path); it != t.byPath.end() && it->first == path; ++it) each(it->second);
    if (!below) return;
    const std::string folder = path + "/";
    for (auto it = from(folder); it != t.byPath.end() && it->first.starts_with(folder); ++it) each(it->second);
}

// The stamps one change touches. An entry created, removed or renamed in a subfolder
// changes what it holds; in a theme folder, only index.theme, icon-theme.cache and the
// subfolders matter, and the entries of one whose index stands for its subfolders (the
// index is used only while it is not older than its folder); a folder created, removed,
// renamed or touched changes it and what lies below.
void Match(const LoadedTheme& t, const FolderWatch::Change& c, Affected& a) {
    if (!c.name.empty()) {
        const bool themeFile = c.name == "index.theme" || c.name == "icon-theme.cache";
        StampsAt(t, c.folder, false, [&](std::uint32_t i) {
            const Stamp& s = t.stamps[i];
            if (s.kind == Stamp::Kind::Folder && !c.inPlace) a.folders.push_back(i);
            if (s.kind == Stamp::Kind::ThemeFolder &&
                (themeFile || (!c.inPlace && t.theme && IsIndexed(*t.theme, s.base))))
                a.whole = true;
        });
        if (c.inPlace) return;
    }
    StampsAt(t, c.name.empty() ? c.folder : c.folder + "/" + c.name, true,
             [&](std::uint32_t i) { a.Add(t.stamps[i], i); });
}

// A hard limit on watches whatever the system allows: each costs this process about 130
// bytes and the kernel about 120 (up to a kilobyte where it keeps in memory a folder's
// inode that would have been dropped); half the user's allowance is left to the other
// programs that watch folders.
constexpr std::size_t kMaxWatches = std::size_t(1) << 17;

std::size_t DefaultWatchLimit() {
    std::size_t allowed = 8192;  // the kernel's default before it scaled with memory
    // A file of /proc says its size is 0: read as a stream, not as a whole file.
    std::ifstream("/proc/sys/fs/inotify/max_user_watches") >> allowed;
    return std::min(kMaxWatches, allowed / 2);
}

class ThemeCache {
public:
    // The chain of `name`, walked once and kept until a theme is read again, so that the
    // names of a theme's Inherits that are no theme cost one look each per refresh, not one
    // each per lookup. Valid until the next Refresh.
    const struct Chain& ChainOf(const std::string& name);
    const Unthemed& Fallback() { return unthemed_; }
    // DesktopIconTheme, asked again when the folders are checked.
    const std::string& Desktop() {
        if (desktop_.empty()) desktop_ = DesktopIconTheme();
        return desktop_;
    }
    // Rereads what changed since it was read, when the interval has passed, or everything
    // for other base folders.
    void Refresh(const std::vector<std::string>& bases);
    // Everything read again at the next lookup.
    void Forget() { read_ = false; }
    void SetWatchLimit(std::size_t watches) {
        watchLimit_ = std::min(watches, DefaultWatchLimit());
        Forget();
    }
    IconThemeRecheckCounts Counts() const {
        IconThemeRecheckCounts counts = counts_;
        counts.watches = watch_.Watches();
        return counts;
    }
    std::mutex mutex;
    std::chrono::milliseconds interval{5000};

private:
    const Theme* Get(const std::string& name);
    struct Chain Walk(const std::string& name);
    bool BasesChanged(FolderWatch::Changes& changes);
    Affected Recheck(LoadedTheme& t, const FolderWatch::Changes& changes);
    void Reread(LoadedTheme& t, std::vector<std::uint32_t> folders);
    std::size_t watchLimit_ = DefaultWatchLimit();
    FolderWatch watch_{watchLimit_};
    IconThemeRecheckCounts counts_;
    std::vector<std::string> bases_;
    bool read_ = false;
    std::chrono::steady_clock::time_point checked_{};
    std::unordered_map<std::string, LoadedTheme> themes_;
    std::unordered_map<std::string, struct Chain> chains_;
    Unthemed unthemed_;
    std::string desktop_;
};

ThemeCache& Cache() {
    static ThemeCache* cache = new ThemeCache;  // never destroyed: lookups may come late
    return *cache;
}

void ThemeCache::Refresh(const std::vector<std::string>& bases) {
    const auto now = std::chrono::steady_clock::now();
    if (!read_ || bases != bases_) {
        bases_ = bases;
        chains_.clear();
        themes_.clear();
        desktop_.clear();
        watch_.Reset(watchLimit_);
        unthemed_ = LoadUnthemed(bases_);
        read_ = true;
        checked_ = now;
        return;
    }
    if (now - checked_ < interval) return;
    checked_ = now;
    desktop_.clear();
    FolderWatch::Changes changes = watch_.Take();
    // A base folder that changed may hold a theme a name was not before.
    const bool basesChanged = BasesChanged(changes);
    if (basesChanged) {
        counts_.listed += bases_.size();
        unthemed_ = LoadUnthemed(bases_);
    }
    const std::size_t before = themes_.size();
    for (auto it = themes_.begin(); it != themes_.end();) {
        LoadedTheme& t = it->second;
        if (!t.theme && t.stamps.empty()) {
            it = basesChanged ? themes_.erase(it) : std::next(it);
            continue;
        }
        Affected affected = Recheck(t, changes);
        if (affected.whole) {
            it = themes_.erase(it);
            continue;
        }
        if (!affected.folders.empty()) Reread(t, std::move(affected.folders));
        ++it;
    }
    if (themes_.size() != before) chains_.clear();
}

// Whether a base folder changed. One that came or went is added to the changes as the
// folder itself: what the themes hold in it is read again, as nothing in it was watched.
bool ThemeCache::BasesChanged(FolderWatch::Changes& changes) {
    bool changed = false;
    for (Stamp& s : unthemed_.stamps) {
        if (changes.lost || !s.covered) {
            ++counts_.compared;
            const bool existed = s.exists;
            changed = Observe(&watch_, s) || changed;
            if (s.exists != existed && !changes.lost) changes.changes.push_back({s.path, {}, false});
            continue;
        }
        changed = changed || std::any_of(changes.changes.begin(), changes.changes.end(), [&](const auto& c) {
                      return c.folder == s.path && !c.inPlace;
                  });
    }
    return changed;
}

// The stamps the watched changes touch, and the times of those not watched compared; all
// of them watched again and compared when changes were lost. Not fooled by a time that
// did not change: a change within the file system's clock tick is still an event.
Affected ThemeCache::Recheck(LoadedTheme& t, const FolderWatch::Changes& changes) {
    t.Index();
    Affected a;
    const auto compare = [&](std::uint32_t i) {
        ++counts_.compared;
        if (Observe(&watch_, t.stamps[i])) a.Add(t.stamps[i], i);
    };
    if (changes.lost) {
        t.uncovered.clear();
        for (std::uint32_t i = 0; i < t.stamps.size(); ++i) {
            compare(i);
            if (!t.stamps[i].covered) t.uncovered.push_back(i);
        }
        return a;
    }
    for (const FolderWatch::Change& c : changes.changes) Match(t, c, a);
    for (const std::uint32_t i : t.uncovered) compare(i);
    std::erase_if(t.uncovered, [&](std::uint32_t i) { return t.stamps[i].covered; });
    return a;
}

// The subfolders' icons taken out of the theme and their folders listed again, one after
// the other, so that no folder's names point at a name another took out of the table.
void ThemeCache::Reread(LoadedTheme& t, std::vector<std::uint32_t> folders) {
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (const std::uint32_t i : folders) {
        Stamp& s = t.stamps[i];
        Unlist(*t.theme, s);
        const bool wasCovered = s.covered;
        (void)Observe(&watch_, s);
        if (wasCovered && !s.covered) t.uncovered.push_back(i);
        if (!s.exists) continue;
        ++counts_.listed;
        ListFolder(*t.theme, s);
    }
}

const Theme* ThemeCache::Get(const std::string& name) {
    auto it = themes_.find(name);
    if (it == themes_.end()) {
        ++counts_.themesRead;
        it = themes_.emplace(name, LoadTheme(name, bases_)).first;
    }
    return it->second.theme.get();
}

const struct Chain& ThemeCache::ChainOf(const std::string& name) {
    auto it = chains_.find(name);
    if (it == chains_.end()) it = chains_.emplace(name, Walk(name)).first;
    return it->second;
}

// Depth first, each theme once (a loop of Inherits ends where it comes back), on a stack of
// its own: a chain thousands of themes deep must not take the thread's stack.
struct Chain ThemeCache::Walk(const std::string& name) {
    struct Chain chain;
    std::unordered_set<std::string> visited;
    struct Step {
        const Theme* theme;
        std::size_t next;  // the parent to visit next
    };
    std::vector<Step> stack;
    const auto enter = [&](const std::string& theme) {
        if (!IsPlainName(theme) || !visited.insert(theme).second) return;
        const Theme* t = Get(theme);
        if (!t) return;
        if (stack.size() == kMaxInheritsDepth) {
            chain.cut = true;
            return;
        }
        chain.themes.push_back(t);
        stack.push_back({t, 0});
    };
    for (const std::string& root : {name, std::string("hicolor")}) {
        enter(root);
        while (!stack.empty()) {
            Step& top = stack.back();
            if (top.next == top.theme->parents.size()) {
                stack.pop_back();
                continue;
            }
            enter(top.theme->parents[top.next++]);  // may grow the stack: `top` is not used after
        }
    }
    return chain;
}

// ---- the lookup -----------------------------------------------------------------------------

bool MatchesSize(const SubDir& d, int size, int scale) {
    if (d.scale != scale) return false;
    switch (d.type) {
    case DirType::Fixed: return d.size == size;
    case DirType::Scalable: return d.minSize <= size && size <= d.maxSize;
    case DirType::Threshold: return d.size - d.threshold <= size && size <= d.size + d.threshold;
    }
    return false;
}

// The distance of a size to a folder's range, in device pixels. For Threshold folders the
// written rules' formula measures to MinSize and MaxSize, which are Scalable folders'
// keys: with a MinSize below Size - Threshold it gives a negative distance, the best of
// all, for a size the folder does not hold. Measured to the range the folder does hold.
std::int64_t SizeDistance(const SubDir& d, int size, int scale) {
    const std::int64_t want = std::int64_t(size) * scale;
    std::int64_t low = std::int64_t(d.size) * d.scale, high = low;
    if (d.type == DirType::Scalable) {
        low = std::int64_t(d.minSize) * d.scale;
        high = std::int64_t(d.maxSize) * d.scale;
    } else if (d.type == DirType::Threshold) {
        low = std::int64_t(d.size - d.threshold) * d.scale;
        high = std::int64_t(d.size + d.threshold) * d.scale;
    }
    return want < low ? low - want : want > high ? want - high : 0;
}

ThemeIcon MakeResult(std::string folder, const std::string& name, std::uint8_t exts) {
    ThemeIcon icon;
    const char* ext = "png";
    if (!(exts & kPng)) {
        const bool svg = (exts & kSvg) != 0;
        ext = svg ? "svg" : "xpm";
        icon.format = svg ? ThemeIconFormat::Svg : ThemeIconFormat::Xpm;
    }
    icon.path = std::move(folder) + "/" + name + "." + ext;
    icon.symbolic = name.size() >= 9 && name.compare(name.size() - 9, 9, "-symbolic") == 0;
    return icon;
}

std::optional<ThemeIcon> LookupInTheme(const Theme& t, const std::string& name, int size, int scale) {
    const std::vector<Place> places = PlacesOf(t, name);
    if (places.empty()) return std::nullopt;
    const Place* best = nullptr;
    std::int64_t least = std::numeric_limits<std::int64_t>::max();
    for (const Place& p : places) {
        const SubDir& d = t.dirs[p.dir];
        if (MatchesSize(d, size, scale)) {
            best = &p;
            break;
        }
        const std::int64_t distance = SizeDistance(d, size, scale);
        if (distance < least) {
            least = distance;
            best = &p;
        }
    }
    // Places is never empty, so one was chosen.
    return MakeResult(t.bases[best->base] + "/" + t.dirs[best->dir].name, name, best->exts);
}

std::vector<std::string> NamesToTry(const std::string& name, bool fallbacks) {
    std::vector<std::string> names{name};
    if (!fallbacks) return names;
    constexpr std::string_view kSymbolic = "-symbolic";
    const bool symbolic = name.size() > kSymbolic.size() && name.ends_with(kSymbolic);
    std::string stem = symbolic ? name.substr(0, name.size() - kSymbolic.size()) : name;
    std::vector<std::string> cuts{stem};
    for (std::size_t at; (at = cuts.back().rfind('-')) != std::string::npos && at > 0;)
        cuts.push_back(cuts.back().substr(0, at));
    if (symbolic) {
        for (std::size_t i = 1; i < cuts.size(); ++i) names.push_back(cuts[i] + std::string(kSymbolic));
        for (const std::string& c : cuts) names.push_back(c);
    } else {
        names.insert(names.end(), cuts.begin() + 1, cuts.end());
    }
    return names;
}

std::optional<std::string> GtkSetting(const std::string& path) {
    const std::optional<std::string> text = ReadText(path);
    if (!text) return std::nullopt;
    const Groups groups = ParseGroups(*text);
    const auto settings = groups.find("Settings");
    if (settings == groups.end()) return std::nullopt;
    const auto it = settings->second.find("gtk-icon-theme-name");
    if (it == settings->second.end() || it->second.empty()) return std::nullopt;
    return it->second;
}

// ~/.gtkrc-2.0 writes: gtk-icon-theme-name = "Name"
std::optional<std::string> Gtk2Setting(const std::string& path) {
    const std::optional<std::string> text = ReadText(path);
    if (!text) return std::nullopt;
    const std::size_t key = text->find("gtk-icon-theme-name");
    if (key == std::string::npos) return std::nullopt;
    const std::size_t open = text->find('"', key), close = text->find('"', open + 1);
    if (open == std::string::npos || close == std::string::npos) return std::nullopt;
    return text->substr(open + 1, close - open - 1);
}

bool ThemeExists(const std::string& name, const std::vector<std::string>& bases) {
    if (!IsPlainName(name)) return false;
    for (const std::string& base : bases) {
        struct stat st {};
        if (::stat((base + "/" + name + "/index.theme").c_str(), &st) == 0) return true;
    }
    return false;
}

std::vector<std::string> DesktopCandidates() {
    std::vector<std::string> candidates;
    const std::string home = Home();
    std::vector<std::string> configs{Env("XDG_CONFIG_HOME", home.empty() ? "" : home + "/.config")};
    for (std::string& d : SplitList(Env("XDG_CONFIG_DIRS", "/etc/xdg"), ':')) configs.push_back(std::move(d));
    configs.push_back("/etc");
    for (const char* gtk : {"/gtk-4.0/settings.ini", "/gtk-3.0/settings.ini"})
        for (const std::string& c : configs)
            if (!c.empty())
                if (std::optional<std::string> t = GtkSetting(c + gtk)) candidates.push_back(*t);
    if (!home.empty())
        if (std::optional<std::string> t = Gtk2Setting(home + "/.gtkrc-2.0")) candidates.push_back(*t);
    static const std::pair<const char*, const char*> kDesktops[] = {
        {"GNOME", "Adwaita"}, {"Unity", "Adwaita"}, {"Budgie", "Adwaita"}, {"KDE", "breeze"}, {"MATE", "mate"}};
    for (const std::string& desktop : SplitList(Env("XDG_CURRENT_DESKTOP", ""), ':'))
        for (const auto& [name, theme] : kDesktops)
            if (desktop == name) candidates.push_back(theme);
    return candidates;
}

DecodedImage Recoloured(DecodedImage img, COLORREF colour) {
    const std::uint32_t rgb = pixel::bgra8888_from_colorref(colour) & 0xFFFFFFu;
    for (std::uint32_t& px : img.bgra) px = (px & 0xFF000000u) | (px >> 24 ? rgb : 0);
    return img;
}

// The size a picture of w x h takes in a cell, its aspect kept: the side that fits first
// fills the cell, the other is rounded to the nearest pixel, as the desktop's toolkit
// scales an icon that is not square.
std::pair<int, int> FittedSize(int w, int h, int cellW, int cellH) {
    const double scale = std::min(double(cellW) / w, double(cellH) / h);
    const auto side = [scale](int own, int cell) { return std::clamp(int(0.5 + own * scale), 1, cell); };
    return {side(w, cellW), side(h, cellH)};
}

// A PNG in a cell of the size asked: at its own size where that is the cell's, else scaled
// to fit with its aspect kept, and centred on clear pixels.
Result<DecodedImage> Fitted(const DecodedImage& png, int width, int height) {
    DecodedImage img;
    img.width = width;
    img.height = height;
    img.bitsPerPixel = 32;
    img.hasAlpha = true;
    if (png.width == width && png.height == height) {
        img.bgra = png.bgra;
        img.hasAlpha = png.hasAlpha;
        return img;
    }
    const auto [w, h] = FittedSize(png.width, png.height, width, height);
    const std::vector<std::uint32_t> scaled = pixel::Scale_bgra8888(png.bgra.data(), png.width, png.height, w, h);
    if (scaled.empty()) return TooLarge("icon size past the limits");
    img.bgra.assign(std::size_t(width) * std::size_t(height), 0);
    const int left = (width - w) / 2, top = (height - h) / 2;
    for (int y = 0; y < h; ++y)
        std::copy_n(scaled.begin() + std::ptrdiff_t(y) * w, w,
                    img.bgra.begin() + std::ptrdiff_t(top + y) * width + left);
    return img;
}

}  // namespace

struct ThemeIconLoader::Last {
    std::string path;
    std::optional<DecodedImage> png;
    std::optional<SvgDocument> svg;
    std::unique_ptr<DrawnIconEntry> kept;  // the drawings of the last file and colour, kept on disk
};

ThemeIconLoader::ThemeIconLoader() : last_(std::make_unique<Last>()) {}
ThemeIconLoader::~ThemeIconLoader() = default;

namespace {

// The file read and parsed or decoded into `last`, unless it is the one there already.
Status Read(const ThemeIcon& icon, ThemeIconLoader::Last& last);

}  // namespace

HICON ThemeIconLoader::Load(const ThemeIcon& icon, int width, int height, COLORREF symbolicColour) {
    return Load(icon, width, height, SvgPalette{symbolicColour});
}

HICON ThemeIconLoader::Load(const ThemeIcon& icon, int width, int height, const SvgPalette& colours) {
    if (width < 1 || height < 1) {
        SetLastErrorWithReason(ERROR_INVALID_PARAMETER, "bad icon size");
        return 0;
    }
    try {
        const std::optional<SvgPalette> palette = icon.symbolic ? std::optional(colours) : std::nullopt;
        if (!last_->kept || !last_->kept->Is(icon.path, palette))
            last_->kept = std::make_unique<DrawnIconEntry>(icon.path, palette);
        if (std::optional<DecodedImage> kept = last_->kept->Find(width, height)) {
            CountThemeIcon(ThemeIconSource::FromCache);
            SetMaskFromAlpha(*kept);
            return MakeIconFromImage(*kept, false, width / 2, height / 2, 0, 0, 0);
        }
        Result<DecodedImage> img = Invalid("no icon");
        if (Status read = Read(icon, *last_); !read) img = read.failure();
        else if (last_->svg) img = last_->svg->Draw(width, height, {icon.symbolic ? &colours : nullptr, true});
        else img = Fitted(*last_->png, width, height);
        if (!img) {
            SetLastErrorWithReason(img.kind() == Failure::OutOfMemory ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_DATA,
                                   img.failure());
            return 0;
        }
        const ThemeIconSource source = last_->svg ? ThemeIconSource::DrawnSvg
                                       : last_->png->width == width && last_->png->height == height
                                           ? ThemeIconSource::PlainPng
                                           : ThemeIconSource::ScaledPng;
        const bool recolour = icon.symbolic && !last_->svg;  // an SVG is drawn in its colours
        DecodedImage drawn = recolour ? Recoloured(std::move(*img), colours.foreground) : std::move(*img);
        CountThemeIcon(source);
        if (source != ThemeIconSource::PlainPng) last_->kept->Add(drawn);
        SetMaskFromAlpha(drawn);
        return MakeIconFromImage(drawn, false, width / 2, height / 2, 0, 0, 0);
    } catch (const std::bad_alloc&) {
        SetLastErrorWithReason(ERROR_NOT_ENOUGH_MEMORY, "out of memory");
        return 0;
    }
}

namespace {

Status Read(const ThemeIcon& icon, ThemeIconLoader::Last& last) {
    if (icon.format == ThemeIconFormat::Xpm) return Unsupported("XPM icons are not read");
    if (!last.path.empty() && last.path == icon.path) return {};
    last.path.clear();
    last.png.reset();
    last.svg.reset();
    std::vector<std::uint8_t> bytes;
    if (ReadWholeFile(icon.path, kMaxIconBytes, bytes) != ERROR_SUCCESS) return Invalid("cannot read the icon file");
    // By content, as LoadImageA reads files: a name's extension may lie.
    if (IsPng(bytes)) {
        Result<DecodedImage> png = DecodePng(bytes);
        if (!png) return png.failure();
        last.png = std::move(*png);
    } else {
        Result<SvgDocument> svg = SvgDocument::Parse(bytes);
        if (!svg) return svg.failure();
        last.svg = std::move(*svg);
    }
    last.path = icon.path;
    return {};
}

}  // namespace

std::string DesktopIconTheme() {
    const std::vector<std::string> bases = BaseFolders();
    for (const std::string& name : DesktopCandidates())
        if (ThemeExists(name, bases)) return name;
    return "hicolor";
}

void SetIconThemeRecheckInterval(std::chrono::milliseconds interval) {
    ThemeCache& cache = Cache();
    const std::lock_guard lock(cache.mutex);
    cache.interval = interval;
}

void SetIconThemeWatchLimit(std::size_t watches) {
    ThemeCache& cache = Cache();
    const std::lock_guard lock(cache.mutex);
    cache.SetWatchLimit(watches);
}

IconThemeRecheckCounts IconThemeRechecks() {
    ThemeCache& cache = Cache();
    const std::lock_guard lock(cache.mutex);
    return cache.Counts();
}

void SetIconThemeIndexesUsed(bool use) {
    ThemeCache& cache = Cache();
    const std::lock_guard lock(cache.mutex);
    useIndexes = use;
    cache.Forget();
}

std::optional<ThemeIcon> FindThemeIcon(const ThemeIconQuery& query) {
    if (!IsPlainName(query.name) || query.size < 1 || query.scale < 1) {
        SetLastErrorWithReason(ERROR_INVALID_PARAMETER, "bad icon name, size or scale");
        return std::nullopt;
    }
    const std::vector<std::string> names = NamesToTry(query.name, query.fallbacks);
    ThemeCache& cache = Cache();
    bool cut = false;
    try {
        // Read before the lock, which lookups on other threads wait for.
        const std::vector<std::string> bases = BaseFolders();
        const std::lock_guard lock(cache.mutex);
        cache.Refresh(bases);
        const std::string& themeName = query.theme.empty() ? cache.Desktop() : query.theme;
        const struct Chain& chain = cache.ChainOf(themeName);
        cut = chain.cut;
        for (const Theme* theme : chain.themes)
            for (const std::string& name : names)
                if (std::optional<ThemeIcon> icon = LookupInTheme(*theme, name, query.size, query.scale))
                    return icon;
        const Unthemed& unthemed = cache.Fallback();
        for (const std::string& name : names)
            for (std::size_t b = 0; b < unthemed.perBase.size() && b < bases.size(); ++b)
                if (const auto it = unthemed.perBase[b].find(name); it != unthemed.perBase[b].end())
                    return MakeResult(bases[b], name, it->second);
    } catch (const std::bad_alloc&) {
        SetLastErrorWithReason(ERROR_NOT_ENOUGH_MEMORY, "out of memory");
        return std::nullopt;
    }
    static_assert(kMaxInheritsDepth == 100, "the reason below says the depth");
    SetLastErrorWithReason(ERROR_FILE_NOT_FOUND,
                           cut ? "no icon theme holds the icon; themes inherited more than 100 deep were not searched"
                               : "no icon theme holds the icon");
    return std::nullopt;
}

HICON LoadThemeIcon(const ThemeIcon& icon, int width, int height, const SvgPalette& colours) {
    ThemeIconLoader loader;
    return loader.Load(icon, width, height, colours);
}

HICON LoadThemeIcon(const ThemeIcon& icon, int width, int height, COLORREF symbolicColour) {
    return LoadThemeIcon(icon, width, height, SvgPalette{symbolicColour});
}

}  // namespace platform
