// icon-theme.cache as icon_theme_cache.h promises it. Parse walks every structure once, so
// that the lookup, which follows the same offsets, meets only what was checked.
#include "platform/files/icon_theme_cache.h"

#include "platform/files/drawn_icon_cache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>

namespace platform {

namespace {

// Maps a theme folder's icon-theme.cache and finds in it the image list of an icon name.
// IndexOfFolder checks the file and maps it, then Parse checks the bytes and fills in the folder
// list and the place of the hash table. FindImages hashes a name to its bucket and follows that
// chain to an image list, which ForEachImage reads. Offsets count from the start of the file and
// numbers are big-endian. Folder names are views into the mapped bytes, so the mapping must live
// as long as the index.
constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
// CheckImages lets this number through, and ForEachImage skips it: Parse allows at most 0xFFFF
// folders, so no folder has this index.
constexpr std::uint16_t kNoFolder = 0xFFFF;
// An icon record is three 32-bit offsets (next, name, images); an image is two 16-bit numbers and
// one of 32 bits.
constexpr std::uint64_t kIconBytes = 12, kImageBytes = 8;
// The file's own flag bits.
constexpr std::uint16_t kFlagXpm = 1, kFlagSvg = 2, kFlagPng = 4;

// The writer hashes bytes as signed chars, the first one included.
std::uint32_t NameHash(std::string_view name) {
    std::uint32_t h = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // The sign is extended before the unsigned conversion: byte 0xC3 becomes 0xFFFFFFC3, and
        // the sums then wrap without undefined behaviour.
        const auto c = std::uint32_t(std::int32_t(static_cast<signed char>(name[i])));
        // "ab" gives 97 * 31 + 98 = 3105.
        h = i == 0 ? c : h * 31 + c;
    }
    return h;
}

// The NUL-terminated string at `offset`.
Result<std::string_view> StringAt(std::span<const std::uint8_t> bytes, std::uint32_t offset) {
    if (offset >= bytes.size()) return Truncated("icon index string past the end");
    // The search stops at the end of the bytes, so a string without its NUL is refused and not
    // read past.
    const void* end = std::memchr(bytes.data() + offset, 0, bytes.size() - offset);
    if (!end) return Truncated("icon index string not ended");
    const auto* first = reinterpret_cast<const char*>(bytes.data() + offset);
    return std::string_view(first, std::size_t(static_cast<const char*>(end) - first));
}

// Large themes hold hundreds of thousands of images, so the list is taken as one checked
// span and its folder numbers read from it directly.
Status CheckImages(std::span<const std::uint8_t> bytes, std::uint32_t offset, std::size_t folders) {
    ByteReader r(bytes);
    std::uint32_t count = 0;
    std::span<const std::uint8_t> images;
    // The product is taken in 64 bits, since a count near 2^32 times 8 would wrap in 32.
    if (!r.seek(offset) || !r.u32be(count) || !r.bytes(std::uint64_t(count) * kImageBytes, images))
        return Truncated("icon index image list past the end");
    for (std::size_t at = 0; at < images.size(); at += kImageBytes) {
        const unsigned folder = unsigned(images[at]) << 8 | images[at + 1];
        if (folder != kNoFolder && folder >= folders) return Invalid("icon index image in no folder", folder);
    }
    return {};
}

}  // namespace

// The bit order differs between file and header: a file's 4 (PNG) becomes 1, and its 1 (XPM)
// becomes 4. Other bits are dropped, so an image with none of the three gives 0 and is skipped.
std::uint8_t IconThemeIndex::KindsOf(std::uint16_t flags) noexcept {
    return std::uint8_t((flags & kFlagPng ? kIndexedPng : 0) | (flags & kFlagSvg ? kIndexedSvg : 0) |
                        (flags & kFlagXpm ? kIndexedXpm : 0));
}

Result<IconThemeIndex> IconThemeIndex::Parse(std::span<const std::uint8_t> bytes, bool throughout) {
    IconThemeIndex index;
    index.bytes_ = bytes;
    ByteReader r(bytes);
    std::uint16_t major = 0, minor = 0;
    std::uint32_t folderAt = 0, folderCount = 0;
    if (!r.u16be(major) || !r.u16be(minor) || !r.u32be(index.hashAt_) || !r.u32be(folderAt))
        return Truncated("icon index header truncated");
    if (major != 1 || minor != 0) return Unsupported("icon index version", major);
    if (!r.seek(folderAt) || !r.u32be(folderCount)) return Truncated("icon index folder list past the end");
    // Checked before the reserve below, so that a false count cannot ask for more memory than the
    // file's size warrants.
    if (std::uint64_t(folderCount) * 4 > r.remaining()) return Truncated("icon index folder list past the end");
    if (folderCount > kNoFolder) return Invalid("icon index folder count", folderCount);
    index.folders_.reserve(folderCount);
    for (std::uint32_t i = 0; i < folderCount; ++i) {
        std::uint32_t at = 0;
        if (!r.u32be(at)) return Truncated("icon index folder list past the end");
        Result<std::string_view> name = StringAt(bytes, at);
        if (!name) return name.failure();
        index.folders_.push_back(*name);
    }
    // The bucket count stands first and the buckets follow it, so the reader is left at bucket 0
    // for the loop below.
    if (!r.seek(index.hashAt_) || !r.u32be(index.buckets_)) return Truncated("icon index hash table past the end");
    if (index.buckets_ == 0) return Invalid("icon index without buckets");
    if (std::uint64_t(index.buckets_) * 4 > r.remaining()) return Truncated("icon index hash table past the end");
    if (!throughout) return index;
    // A sound file holds each icon once, so no more icons than records fit in it are
    // followed: a chain that loops or that several buckets share ends there.
    std::uint64_t steps = 0;
    // The limit is for all buckets together: a file of 1,200 bytes allows 100 steps.
    const std::uint64_t maxSteps = bytes.size() / kIconBytes;
    for (std::uint32_t b = 0; b < index.buckets_; ++b) {
        std::uint32_t icon = 0;
        if (!r.u32be(icon)) return Truncated("icon index hash table past the end");
        // Chains jump about the file, so they have their own reader; `r` must stay at the next
        // bucket.
        ByteReader chain(bytes);
        while (icon != kEmpty) {
            if (++steps > maxSteps) return Invalid("icon index chain loops");
            std::uint32_t next = 0, nameAt = 0, imagesAt = 0;
            if (!chain.seek(icon) || !chain.u32be(next) || !chain.u32be(nameAt) || !chain.u32be(imagesAt))
                return Truncated("icon index icon past the end");
            Result<std::string_view> name = StringAt(bytes, nameAt);
            if (!name) return name.failure();
            // FindImages looks in one bucket only, so an icon in another would never be found.
            if (NameHash(*name) % index.buckets_ != b) return Invalid("icon index icon in another bucket", b);
            if (Status images = CheckImages(bytes, imagesAt, folderCount); !images) return images.failure();
            icon = next;
        }
    }
    return index;
}

std::uint32_t IconThemeIndex::FindImages(std::string_view name) const {
    // An index that was not parsed has no buckets, and the remainder below would divide by zero.
    if (buckets_ == 0) return kNone;
    ByteReader r(bytes_);
    std::uint32_t icon = 0;
    // The 4 steps over the bucket count: with the table at 100, bucket 3 is read at 116.
    if (!r.seek(hashAt_ + 4 + std::uint64_t(NameHash(name) % buckets_) * 4) || !r.u32be(icon)) return kNone;
    // Parse bounded every chain; the bound is kept here too, for an index not parsed.
    for (std::uint64_t steps = bytes_.size() / kIconBytes; icon != kEmpty && steps > 0; --steps) {
        std::uint32_t next = 0, nameAt = 0, imagesAt = 0;
        if (!r.seek(icon) || !r.u32be(next) || !r.u32be(nameAt) || !r.u32be(imagesAt)) return kNone;
        const Result<std::string_view> here = StringAt(bytes_, nameAt);
        // A name that cannot be read is passed over, and the chain goes on to the next icon.
        if (here && *here == name) return imagesAt;
        icon = next;
    }
    return kNone;
}

Result<IndexFile> IndexOfFolder(const std::string& folder) {
    const std::string path = folder + "/icon-theme.cache";
    // Non-blocking, so that a pipe put in its place is refused instead of waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Unsupported("no icon-theme.cache");
    // Closes the file on every return; the mapping made below outlasts its descriptor.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat file {}, dir {};
    if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) return Invalid("icon-theme.cache is no regular file");
    if (::stat(folder.c_str(), &dir) != 0) return Invalid("theme folder gone");
    const auto older = [](const timespec& a, const timespec& b) {
        return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
    };
    // Equal times are accepted; only a strictly older index is refused.
    if (older(file.st_mtim, dir.st_mtim)) return Invalid("icon-theme.cache older than its folder");
    // Only the system or the user may change a file that stays mapped (see the header).
    if ((file.st_uid != 0 && file.st_uid != ::geteuid()) || (file.st_mode & S_IWOTH))
        return Invalid("icon-theme.cache others may change");
    if (file.st_size < 12) return Truncated("icon index header truncated");
    if (std::uint64_t(file.st_size) > kMaxIconThemeIndexBytes) return TooLarge("icon-theme.cache too large");
    const std::size_t size = std::size_t(file.st_size);
    void* at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (at == MAP_FAILED) return OutOfMemory();
    // The deleter carries the size because munmap needs it; the last copy of the pointer unmaps
    // the file.
    std::shared_ptr<const void> mapping(at, [size](const void* p) { ::munmap(const_cast<void*>(p), size); });
    // The change time is included so that a rewritten file whose modification time was set back
    // still counts as another.
    const std::string identity = std::to_string(file.st_dev) + " " + std::to_string(file.st_ino) + " " +
                                 std::to_string(file.st_size) + " " + std::to_string(file.st_mtim.tv_sec) + "." +
                                 std::to_string(file.st_mtim.tv_nsec) + " " + std::to_string(file.st_ctim.tv_sec) +
                                 "." + std::to_string(file.st_ctim.tv_nsec);
    const bool known = WasFoundSound(path, identity);
    Result<IconThemeIndex> index = IconThemeIndex::Parse({static_cast<const std::uint8_t*>(at), size}, !known);
    if (!index) return index.failure();
    // Reached only after a full check succeeded; a refused index is not recorded, so it is checked
    // in full again next time.
    if (!known) RecordFoundSound(path, identity);
    // Moving the pointer leaves the mapped bytes where they are, so the index's views stay valid.
    return IndexFile{std::move(mapping), std::move(*index)};
}

}  // namespace platform
