// The index a theme folder may carry, icon-theme.cache: for each icon name, the subfolders
// (relative to the theme folder) that hold a file of that name, and which of .png, .svg and
// .xpm exist there. Reading it instead of listing every subfolder makes a theme's first
// lookup cost one file instead of hundreds of folders.
//
// Promises:
// - An index is used only when it is sound all through: its header (version 1.0), its
//   folder list, every bucket's chain of icons (each icon in the bucket its name hashes to,
//   no chain looping or longer than the file could hold), every name and folder string
//   ending inside the file, every image naming a folder of the list. Anything else is
//   refused with the reason, checked once when the index is read, so that no lookup can
//   read outside it.
// - IndexOfFolder refuses an index older than the folder it lies in (the folder changed
//   after the index was written: it may miss files), anything but a regular file, one past
//   kMaxIconThemeIndexBytes, and one that another user than the system (root) and the
//   user may write, or anyone may: the file is mapped, not copied (a large theme's index
//   is megabytes, its copy most of the cost of a first lookup), and a mapped file cut
//   short under the reader would stop the process. Its writers replace it by rename,
//   which leaves the mapped bytes as they were.
// - An index found sound is checked all through once: the user's cache folder remembers
//   it (drawn_icon_cache.h) by its device, inode, size and both times, and while the file
//   keeps them only its header, folder list and hash table are checked again. The lookup
//   reads through the bounds-checked reader and bounds every chain either way, so an index
//   not checked all through can give no answer from outside itself.
// - The lookup gives a name's images in the index's order; folders and names compare as
//   bytes.
#pragma once

#include "platform/pixels/byte_reader.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Far above the largest theme's index (about 4 MB for 80,000 files).
constexpr std::uint64_t kMaxIconThemeIndexBytes = std::uint64_t(64) << 20;

// The file kinds an image of the index has, as bits.
constexpr std::uint8_t kIndexedPng = 1, kIndexedSvg = 2, kIndexedXpm = 4;

class IconThemeIndex {
public:
    // Checks `bytes`, which must outlive the index: all through, or with `throughout`
    // false its header, folder list and hash table alone.
    [[nodiscard]] static Result<IconThemeIndex> Parse(std::span<const std::uint8_t> bytes, bool throughout = true);

    const std::vector<std::string_view>& Folders() const noexcept { return folders_; }

    // Calls each(folderIndex, kinds) for every image of `name` in a subfolder that has one
    // of the three kinds (images in the theme folder itself, and .icon files alone, are
    // no part of a theme's lookup).
    template <class Each>
    void ForEachImage(std::string_view name, Each each) const {
        std::uint32_t images = FindImages(name);
        if (images == kNone) return;
        ByteReader r(bytes_);
        std::uint32_t count = 0;
        if (!r.seek(images) || !r.u32be(count)) return;  // checked by Parse
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint16_t folder = 0, flags = 0;
            std::uint32_t data = 0;
            if (!r.u16be(folder) || !r.u16be(flags) || !r.u32be(data)) return;
            const std::uint8_t kinds = KindsOf(flags);
            if (folder < folders_.size() && kinds) each(folder, kinds);
        }
    }

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    static std::uint8_t KindsOf(std::uint16_t flags) noexcept;
    // The offset of the image list of `name`, or kNone.
    std::uint32_t FindImages(std::string_view name) const;

    std::span<const std::uint8_t> bytes_;
    std::uint32_t hashAt_ = 0, buckets_ = 0;
    std::vector<std::string_view> folders_;
};

// An index with the mapping of the file it was read from.
struct IndexFile {
    std::shared_ptr<const void> mapping;
    IconThemeIndex index;
};

// The index of theme folder `folder` (a native path), read from its icon-theme.cache.
[[nodiscard]] Result<IndexFile> IndexOfFolder(const std::string& folder);

}  // namespace platform
