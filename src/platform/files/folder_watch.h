// Folders watched for what changes in them (Linux inotify), so that a cache of what folders
// hold can recheck only what changed instead of comparing every folder's time.
//
// Promises:
// - Cover(root, folder) watches root and each folder on the way from it to `folder`, top
//   down, and says whether a change to `folder` or to any folder on that way will be seen:
//   Seen when every one that exists is watched (the first missing one ends the way: its
//   creation shows in the folder above it), RootMissing when root is not there (no folder
//   above it is watched: its user compares root's time). Called before the folder is read,
//   so that a change made while it is read is seen at the next Take.
// - A folder is not watched (Cover says NotSeen, Add Unwatchable or Confirm false) where
//   inotify cannot see its changes or cannot be had: no instance (EMFILE, ENFILE), the
//   user's watch limit reached (fs.inotify.max_user_watches, ENOSPC), the watcher's own
//   limit reached, a file system whose changes may come from elsewhere (network file
//   systems, FUSE), a folder already watched under another path, no permission. Its user
//   compares that folder's time. A folder refused for good is not asked for again.
// - Take gives what happened since the last Take: entries created, removed or renamed in a
//   watched folder (and a child changed in place, marked so), and a watched folder itself
//   touched, removed or renamed (its watch then ends). `lost` says events may be missing
//   (the kernel's queue overflowed, or the process is a fork of the one that watched):
//   every watch has then been dropped and the user must cover and compare everything again.
// - A forked child never reads the parent's instance: the first call after a fork closes
//   the child's copy and opens its own.
// - Not thread safe: its user serialises the calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace platform {

class FolderWatch {
public:
    explicit FolderWatch(std::size_t limit);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    enum class Coverage { Seen, RootMissing, NotSeen };
    enum class Added { Watched, Absent, Unwatchable };
    // `folder` must be `root` or lie below it ("root/a/b"); both native paths.
    [[nodiscard]] Coverage Cover(std::string_view root, std::string_view folder);
    // `folder` alone, for a folder whose way Cover watches already: watched before its
    // user takes its time, then kept by Confirm with the device that stat gave, where that
    // device's changes are seen (false: no longer watched).
    [[nodiscard]] Added Add(const std::string& folder);
    [[nodiscard]] bool Confirm(const std::string& folder, std::uint64_t device);

    struct Change {
        std::string folder;  // as covered
        std::string name;    // the entry in it; empty: the folder itself
        bool inPlace = false;  // the entry's content or attributes changed, not its name
    };
    struct Changes {
        std::vector<Change> changes;
        bool lost = false;
    };
    [[nodiscard]] Changes Take();

    // Every watch dropped; the limit applies from then on.
    void Reset(std::size_t limit);
    std::size_t Watches() const noexcept { return wdOf_.size(); }

private:
    Added Watch(std::string_view folder);
    Added AddWatch(const std::string& folder);
    void Forget(int wd);
    void Open();
    void CloseAll();
    void OwnedOrReset();

    int fd_ = -1;
    unsigned owner_ = 0;  // the forks counted when fd_ was opened: another count is a child's
    bool opened_ = false;
    std::size_t limit_;
    bool lost_ = false;
    struct Hash : std::hash<std::string_view> {
        using is_transparent = void;
    };
    std::unordered_map<std::string, int, Hash, std::equal_to<>> wdOf_;
    std::vector<const std::string*> pathOf_;  // by watch descriptor, into wdOf_'s keys
    std::unordered_map<std::uint64_t, bool> deviceSeen_;
    std::unordered_set<std::string, Hash, std::equal_to<>> refused_;
};

}  // namespace platform
