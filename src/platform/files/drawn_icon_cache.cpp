// Drawn theme icons kept on disk, as icon_cache.h and drawn_icon_cache.h promise.
// Entries are whole files replaced by rename, so that a reader sees an old entry or a new
// one; nothing is flushed to disk, since an entry a crash damages is only drawn again.
#include "platform/files/drawn_icon_cache.h"

#include "platform/imagefiles/byte_writer.h"
#include "platform/pixels/byte_reader.h"
#include "platform/pixels/size_limits.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <span>
#include <vector>

#ifndef CRVN_VERSION
#error "CRVN_VERSION names the library's version, which every entry's key holds"
#endif

namespace platform {

namespace {

constexpr char kMagic[8] = {'C', 'R', 'V', 'N', 'D', 'R', 'W', '2'};
constexpr const char* kSuffix = ".icon";
constexpr const char* kTempPrefix = ".tmp-";
constexpr std::uint64_t kDefaultLimit = std::uint64_t(64) << 20;
// A hit renews an entry's time only when it is this old, so that most hits write nothing.
constexpr time_t kRenewAfterSeconds = 3600;
// A temporary file this old was left by a process that died while writing it.
constexpr time_t kDeadTempSeconds = 3600;
constexpr std::uint64_t kMaxKeyBytes = 64 * 1024;

std::atomic<std::uint64_t> counts[4];

struct State {
    std::mutex mutex;
    bool enabled = true;
    std::uint64_t limit = kDefaultLimit;
    std::string checkedFor;  // the folder path last checked
    bool usable = false;     // whether that folder is the user's own
    std::int64_t knownBytes = -1;  // the folder's entries, since its last scan (-1: not scanned)
};

State& TheState() {
    static State* state = new State;  // never destroyed: icons may be drawn late
    return *state;
}

bool OffByEnvironment() {
    const char* v = std::getenv("CORVANE_ICON_CACHE");
    return v && (std::strcmp(v, "off") == 0 || std::strcmp(v, "0") == 0);
}

// $XDG_CACHE_HOME/corvane-imagelist; a relative XDG_CACHE_HOME is ignored, as the base
// directory rules say.
std::string FolderPath() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && cache[0] == '/' && cache[1]) return std::string(cache) + "/corvane-imagelist";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.cache/corvane-imagelist";
    return {};
}

// Makes `path` and its parent, the cache base folder, where missing (mode 0700; a home
// folder that is not there is not made); true when `path` is then a folder of the user's
// own (not a link), its mode narrowed to 0700.
bool MakeOwnFolder(const std::string& path) {
    ::mkdir(path.substr(0, path.rfind('/')).c_str(), 0700);
    ::mkdir(path.c_str(), 0700);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    return (st.st_mode & 077) == 0 || ::chmod(path.c_str(), 0700) == 0;
}

// The folder to use now, or empty; called with the state's mutex held.
std::string UsableFolder(State& s) {
    if (!s.enabled || OffByEnvironment()) return {};
    std::string path = FolderPath();
    if (path.empty()) return {};
    if (path != s.checkedFor) {
        s.checkedFor = path;
        s.usable = MakeOwnFolder(path);
        s.knownBytes = -1;
    }
    return s.usable ? path : std::string();
}

std::uint64_t Fnv1a(std::string_view text) {
    std::uint64_t h = 1469598103934665603ull;
    for (const char c : text) h = (h ^ std::uint8_t(c)) * 1099511628211ull;
    return h;
}

std::uint32_t PixelCrc(std::span<const std::uint32_t> pixels) {
    const auto* bytes = reinterpret_cast<const Bytef*>(pixels.data());
    uLong crc = crc32(0L, Z_NULL, 0);
    std::size_t left = pixels.size_bytes();
    for (std::size_t step; left > 0; left -= step, bytes += step) {
        step = std::min<std::size_t>(left, 1u << 30);
        crc = crc32(crc, bytes, uInt(step));
    }
    return std::uint32_t(crc);
}

bool ReadAll(int fd, std::uint8_t* to, std::size_t size) {
    for (std::size_t got = 0; got < size;) {
        const ssize_t n = ::pread(fd, to + got, size - got, off_t(got));
        if (n <= 0) return false;
        got += std::size_t(n);
    }
    return true;
}

bool WriteAll(int fd, const std::uint8_t* from, std::size_t size) {
    for (std::size_t put = 0; put < size;) {
        const ssize_t n = ::write(fd, from + put, size - put);
        if (n <= 0) return false;
        put += std::size_t(n);
    }
    return true;
}

// At most this many sizes of one source are kept; past it the first kept makes room.
constexpr std::size_t kMaxDrawings = 16;
// An entry is read whole: one larger (a drawing past 4096 x 4096 pixels) is not kept, and a
// file larger is no entry.
constexpr std::uint64_t kMaxEntryBytes = std::uint64_t(64) << 20;

Result<std::vector<DecodedImage>> ParseEntry(std::span<const std::uint8_t> bytes, std::string_view key) {
    ByteReader r(bytes);
    std::span<const std::uint8_t> magic, kept;
    std::uint32_t keyBytes = 0, count = 0;
    if (!r.bytes(8, magic) || std::memcmp(magic.data(), kMagic, 8) != 0) return Invalid("not a drawn icon entry");
    if (!r.u32(keyBytes) || !r.bytes(keyBytes, kept)) return Truncated("drawn icon entry key cut short");
    if (std::string_view(reinterpret_cast<const char*>(kept.data()), kept.size()) != key)
        return Invalid("drawn icon entry of another key");
    if (!r.u32(count)) return Truncated("drawn icon entry header cut short");
    if (count > kMaxDrawings) return Invalid("drawn icon entry count", count);
    std::vector<DecodedImage> drawings(count);
    for (DecodedImage& img : drawings) {
        std::uint32_t width = 0, height = 0, crc = 0;
        std::uint8_t ownAlpha = 0;
        if (!r.u32(width) || !r.u32(height) || !r.u8(ownAlpha) || !r.u32(crc))
            return Truncated("drawn icon entry header cut short");
        if (width == 0 || height == 0 || std::int64_t(width) * height > kMaxImagePixels)
            return TooLarge("drawn icon entry size", width, height);
        std::span<const std::uint8_t> pixels;
        if (!r.bytes(std::uint64_t(width) * height * 4, pixels)) return Truncated("drawn icon entry pixels cut short");
        img.width = int(width);
        img.height = int(height);
        img.bitsPerPixel = 32;
        img.hasAlpha = ownAlpha != 0;
        img.bgra.resize(std::size_t(width) * height);
        for (std::size_t i = 0; i < img.bgra.size(); ++i) {
            const std::uint8_t* p = &pixels[4 * i];
            img.bgra[i] = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                          std::uint32_t(p[3]) << 24;
        }
        if (PixelCrc(img.bgra) != crc) return Invalid("drawn icon entry pixels damaged");
    }
    if (r.remaining() != 0) return Invalid("drawn icon entry longer than its drawings");
    return drawings;
}

struct Listed {
    timespec mtime;
    std::uint64_t bytes;
    std::string name;
};

// The bytes of the user's entries in `folder`; past `limit`, the least recently used are
// removed until they fit. Temporary files of dead writers go too.
std::int64_t Scan(const std::string& folder, std::uint64_t limit) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    const time_t now = ::time(nullptr);
    std::vector<Listed> entries;
    std::uint64_t total = 0;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        const bool temp = name.starts_with(kTempPrefix), entry = name.ends_with(kSuffix) && !temp;
        if (!temp && !entry) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        if (temp) {
            if (now - st.st_mtim.tv_sec > kDeadTempSeconds) ::unlinkat(::dirfd(dir), e->d_name, 0);
            continue;
        }
        entries.push_back({st.st_mtim, std::uint64_t(st.st_size), std::string(name)});
        total += std::uint64_t(st.st_size);
    }
    if (total > limit) {
        std::sort(entries.begin(), entries.end(), [](const Listed& a, const Listed& b) {
            return a.mtime.tv_sec != b.mtime.tv_sec ? a.mtime.tv_sec < b.mtime.tv_sec : a.mtime.tv_nsec < b.mtime.tv_nsec;
        });
        for (const Listed& l : entries) {
            if (total <= limit) break;
            if (::unlinkat(::dirfd(dir), l.name.c_str(), 0) == 0) total -= l.bytes;
        }
    }
    ::closedir(dir);
    return std::int64_t(total);
}

// `bytes` as the whole of `file`, written aside and renamed into place; false when any
// step fails (nothing is left behind then).
bool WriteAside(const std::string& file, std::span<const std::uint8_t> bytes) {
    static std::atomic<unsigned> serial{0};
    const std::size_t slash = file.rfind('/');
    const std::string temp = file.substr(0, slash + 1) + kTempPrefix + std::to_string(::getpid()) + "-" +
                             std::to_string(serial.fetch_add(1)) + "-" + file.substr(slash + 1);
    const auto create = [&] { return ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); };
    int fd = create();
    if (fd < 0 && errno == ENOENT) {  // the folder was removed since it was checked
        State& s = TheState();
        const std::lock_guard lock(s.mutex);
        s.knownBytes = -1;
        if (MakeOwnFolder(file.substr(0, slash))) fd = create();
    }
    if (fd < 0) return false;
    const bool written = WriteAll(fd, bytes.data(), bytes.size());
    if (::close(fd) != 0 || !written || ::rename(temp.c_str(), file.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

// The whole of `file` when it is a regular file of the user's own (no link) of at most
// `most` bytes; with `renew`, its time renewed when it is old enough (a hit, for the bound).
bool ReadOwnFile(const std::string& file, std::uint64_t most, std::vector<std::uint8_t>& out, bool renew) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return false;
    if (std::uint64_t(st.st_size) > most) return false;
    out.resize(std::size_t(st.st_size));
    if (!ReadAll(fd, out.data(), out.size())) return false;
    if (renew && ::time(nullptr) - st.st_mtim.tv_sec >= kRenewAfterSeconds) ::futimens(fd, nullptr);
    return true;
}

}  // namespace

void CountThemeIcon(ThemeIconSource source) { counts[int(source)].fetch_add(1, std::memory_order_relaxed); }

ThemeIconCounts GetThemeIconCounts() {
    ThemeIconCounts c;
    c.fromCache = counts[int(ThemeIconSource::FromCache)].load(std::memory_order_relaxed);
    c.drawnSvg = counts[int(ThemeIconSource::DrawnSvg)].load(std::memory_order_relaxed);
    c.scaledPng = counts[int(ThemeIconSource::ScaledPng)].load(std::memory_order_relaxed);
    c.plainPng = counts[int(ThemeIconSource::PlainPng)].load(std::memory_order_relaxed);
    return c;
}

void SetDrawnIconCacheEnabled(bool enabled) {
    State& s = TheState();
    const std::lock_guard lock(s.mutex);
    s.enabled = enabled;
}

void SetDrawnIconCacheLimit(std::uint64_t bytes) {
    State& s = TheState();
    const std::lock_guard lock(s.mutex);
    s.limit = bytes;
}

std::string DrawnIconFolder() {
    State& s = TheState();
    const std::lock_guard lock(s.mutex);
    return UsableFolder(s);
}

DrawnIconEntry::DrawnIconEntry(const std::string& source, std::optional<SvgPalette> colours)
    : source_(source), colours_(colours) {
    const std::string folder = DrawnIconFolder();
    struct stat st {};
    if (folder.empty() || ::stat(source.c_str(), &st) != 0) return;
    // FIXME: the SVG renderer's own version is not in the key (the decoder does not say it),
    // so drawings of an older librsvg stay until the icon or this library changes.
    key_ = "corvane-imagelist " CRVN_VERSION "\n" + source + "\n" + std::to_string(st.st_size) + " " +
           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
           std::to_string(st.st_ino) + " " + std::to_string(st.st_dev) + "\n" +
           (colours ? "colours " + std::to_string(colours->foreground) + " " + std::to_string(colours->success) + " " +
                          std::to_string(colours->warning) + " " + std::to_string(colours->error)
                    : std::string("own colours"));
    if (key_.size() > kMaxKeyBytes) return;
    char name[17];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(Fnv1a(key_)));
    file_ = folder + "/" + name + kSuffix;
}

DrawnIconEntry::~DrawnIconEntry() { Flush(); }

std::optional<DecodedImage> DrawnIconEntry::Find(int width, int height) {
    if (file_.empty()) return std::nullopt;
    if (!read_) {
        read_ = true;
        Read();
    }
    for (const DecodedImage& d : drawings_)
        if (d.width == width && d.height == height) {
            DecodedImage copy;
            copy.width = d.width;
            copy.height = d.height;
            copy.bitsPerPixel = d.bitsPerPixel;
            copy.hasAlpha = d.hasAlpha;
            copy.bgra = d.bgra;
            return copy;
        }
    return std::nullopt;
}

void DrawnIconEntry::Read() {
    try {
        std::vector<std::uint8_t> bytes;
        if (!ReadOwnFile(file_, kMaxEntryBytes, bytes, true)) return;
        Result<std::vector<DecodedImage>> drawings = ParseEntry(bytes, key_);
        if (!drawings) return;
        drawings_ = std::move(*drawings);
    } catch (const std::bad_alloc&) {
        drawings_.clear();
    }
}

void DrawnIconEntry::Add(const DecodedImage& drawn) {
    if (file_.empty() || drawn.bgra.size() != std::size_t(drawn.width) * std::size_t(drawn.height)) return;
    if (!read_) {
        read_ = true;
        Read();
    }
    std::uint64_t bytes = 16 + key_.size() + 13 + drawn.bgra.size() * 4;
    for (const DecodedImage& d : drawings_) bytes += 13 + d.bgra.size() * 4;
    if (bytes > kMaxEntryBytes) return;
    DecodedImage copy;
    copy.width = drawn.width;
    copy.height = drawn.height;
    copy.bitsPerPixel = 32;
    copy.hasAlpha = drawn.hasAlpha;
    copy.bgra = drawn.bgra;
    std::erase_if(drawings_, [&](const DecodedImage& d) { return d.width == drawn.width && d.height == drawn.height; });
    if (drawings_.size() >= kMaxDrawings) drawings_.erase(drawings_.begin());
    drawings_.push_back(std::move(copy));
    added_ = true;
}

void DrawnIconEntry::Flush() try {
    if (!added_) return;
    added_ = false;
    std::vector<std::uint8_t> bytes(kMagic, kMagic + 8);
    PutU32(bytes, std::uint32_t(key_.size()));
    bytes.insert(bytes.end(), key_.begin(), key_.end());
    PutU32(bytes, std::uint32_t(drawings_.size()));
    for (const DecodedImage& d : drawings_) {
        PutU32(bytes, std::uint32_t(d.width));
        PutU32(bytes, std::uint32_t(d.height));
        bytes.push_back(d.hasAlpha ? 1 : 0);
        PutU32(bytes, PixelCrc(d.bgra));
        // Pixels are most of an entry: stored in place rather than appended byte by byte.
        std::size_t at = bytes.size();
        bytes.resize(at + d.bgra.size() * 4);
        for (const std::uint32_t px : d.bgra) {
            bytes[at++] = std::uint8_t(px);
            bytes[at++] = std::uint8_t(px >> 8);
            bytes[at++] = std::uint8_t(px >> 16);
            bytes[at++] = std::uint8_t(px >> 24);
        }
    }
    Write(bytes);
} catch (const std::bad_alloc&) {
    // Not kept: the icons were drawn all the same.
}

void DrawnIconEntry::Write(const std::vector<std::uint8_t>& bytes) const {
    if (!WriteAside(file_, bytes)) return;
    State& s = TheState();
    const std::lock_guard lock(s.mutex);
    const std::string folder = file_.substr(0, file_.rfind('/'));
    if (folder != s.checkedFor) return;
    if (s.knownBytes >= 0) s.knownBytes += std::int64_t(bytes.size());
    if (s.knownBytes < 0 || std::uint64_t(s.knownBytes) > s.limit) s.knownBytes = Scan(folder, s.limit);
}

std::string SoundFile(const std::string& path) {
    const std::string folder = DrawnIconFolder();
    if (folder.empty()) return {};
    char name[17];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(Fnv1a(path)));
    return folder + "/" + name + ".sound";
}

std::string SoundText(const std::string& path, const std::string& identity) {
    return "corvane-imagelist " CRVN_VERSION "\n" + path + "\n" + identity;
}

bool WasFoundSound(const std::string& path, const std::string& identity) {
    const std::string file = SoundFile(path);
    std::vector<std::uint8_t> bytes;
    if (file.empty() || !ReadOwnFile(file, kMaxKeyBytes, bytes, false)) return false;
    const std::string want = SoundText(path, identity);
    return bytes.size() == want.size() && std::equal(bytes.begin(), bytes.end(), want.begin());
}

void RecordFoundSound(const std::string& path, const std::string& identity) {
    const std::string file = SoundFile(path);
    const std::string text = SoundText(path, identity);
    if (!file.empty()) (void)WriteAside(file, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

}  // namespace platform
