// Folders watched as folder_watch.h promises, on one inotify instance of the process.
#include "platform/files/folder_watch.h"

#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {

constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t kNameChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

// File systems whose files another machine or a user-space server may change: inotify sees
// only the changes made through this kernel, so their folders' times are compared instead.
bool ChangesMayComeFromElsewhere(long type) {
    switch (static_cast<unsigned long>(type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE
    case 0x01021997:  // 9P
    case 0x00C36400:  // Ceph
    case 0x5346414F:  // AFS
    case 0x6B414653:  // kAFS
    case 0x73757245:  // Coda
    case 0x7461636F:  // OCFS2
    case 0x01161970:  // GFS2
    case 0x0BD00BD0:  // Lustre
        return true;
    default: return false;
    }
}

// Forks of this process so far, counted in the child: a pid compared at every call would
// be a system call at each of a theme's thousands of folders.
std::atomic<unsigned> forks{0};

void CountFork() { forks.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

FolderWatch::FolderWatch(std::size_t limit) : limit_(limit) {
    static const int registered = ::pthread_atfork(nullptr, nullptr, CountFork);
    (void)registered;
}

FolderWatch::~FolderWatch() { CloseAll(); }

void FolderWatch::Open() {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    owner_ = forks.load(std::memory_order_relaxed);
    opened_ = true;
}

void FolderWatch::CloseAll() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    wdOf_.clear();
    pathOf_.clear();
    deviceSeen_.clear();
    refused_.clear();
}

void FolderWatch::Reset(std::size_t limit) {
    CloseAll();
    limit_ = limit;
    lost_ = false;
    Open();
}

// A child of fork shares the parent's instance: reading it would take the parent's events.
// The child closes its copy (the parent's stays open) and watches anew on its own.
void FolderWatch::OwnedOrReset() {
    if (opened_ && owner_ == forks.load(std::memory_order_relaxed)) return;
    const bool watched = fd_ >= 0;
    CloseAll();
    Open();
    lost_ = lost_ || watched;
}

FolderWatch::Added FolderWatch::Watch(std::string_view folder) {
    if (wdOf_.find(folder) != wdOf_.end()) return Added::Watched;
    if (refused_.find(folder) != refused_.end()) return Added::Unwatchable;
    struct stat st {};
    const std::string path(folder);
    if (::stat(path.c_str(), &st) != 0) return Added::Absent;
    const Added added = AddWatch(path);
    return added != Added::Watched || Confirm(path, st.st_dev) ? added : Added::Unwatchable;
}

FolderWatch::Added FolderWatch::Add(const std::string& folder) {
    OwnedOrReset();
    return wdOf_.find(folder) != wdOf_.end() ? Added::Watched : AddWatch(folder);
}

// A folder refused for good (a network file system, the same folder under another path, no
// permission) is remembered, so that each recheck, which compares its time, does not ask
// the kernel again for it and for every folder below it.
FolderWatch::Added FolderWatch::AddWatch(const std::string& folder) {
    if (fd_ < 0 || wdOf_.size() >= limit_ || refused_.count(folder)) return Added::Unwatchable;
    const int wd = ::inotify_add_watch(fd_, folder.c_str(), kMask);
    if (wd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return Added::Absent;
        if (errno == ENOSPC) limit_ = wdOf_.size();  // the user's limit: not asked again for each folder
        else refused_.insert(folder);
        return Added::Unwatchable;
    }
    // The same folder under another path (a link, "a/./b"): its events would name only the
    // first path.
    if (std::size_t(wd) < pathOf_.size() && pathOf_[wd]) {
        if (*pathOf_[wd] == folder) return Added::Watched;
        refused_.insert(folder);
        return Added::Unwatchable;
    }
    const auto [it, added] = wdOf_.emplace(folder, wd);
    if (pathOf_.size() <= std::size_t(wd)) pathOf_.resize(std::size_t(wd) + 1, nullptr);
    pathOf_[wd] = &it->first;
    return Added::Watched;
}

// The file system's kind is asked once for each device.
bool FolderWatch::Confirm(const std::string& folder, std::uint64_t device) {
    auto seen = deviceSeen_.find(device);
    if (seen == deviceSeen_.end()) {
        struct statfs fs {};
        const bool local = ::statfs(folder.c_str(), &fs) == 0 && !ChangesMayComeFromElsewhere(long(fs.f_type));
        seen = deviceSeen_.emplace(device, local).first;
    }
    if (seen->second) return true;
    if (const auto it = wdOf_.find(folder); it != wdOf_.end()) {
        ::inotify_rm_watch(fd_, it->second);
        Forget(it->second);
    }
    refused_.insert(folder);
    return false;
}

FolderWatch::Coverage FolderWatch::Cover(std::string_view root, std::string_view folder) {
    OwnedOrReset();
    const Added top = Watch(root);
    if (top != Added::Watched) return top == Added::Absent ? Coverage::RootMissing : Coverage::NotSeen;
    for (std::size_t at = root.size(); at < folder.size();) {
        at = folder.find('/', at + 1);
        if (at == std::string_view::npos) at = folder.size();
        const Added added = Watch(folder.substr(0, at));
        if (added == Added::Absent) return Coverage::Seen;
        if (added == Added::Unwatchable) return Coverage::NotSeen;
    }
    return Coverage::Seen;
}

void FolderWatch::Forget(int wd) {
    if (wd < 0 || std::size_t(wd) >= pathOf_.size() || !pathOf_[wd]) return;
    const std::string* path = pathOf_[wd];
    pathOf_[wd] = nullptr;
    wdOf_.erase(*path);
}

FolderWatch::Changes FolderWatch::Take() {
    OwnedOrReset();
    Changes out;
    // Room for 60 events of the longest name at least; the queue is read until empty.
    alignas(inotify_event) std::array<char, 16 * 1024> buffer;
    while (fd_ >= 0) {
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            break;  // EAGAIN: nothing more pending
        }
        for (ssize_t at = 0; at < n;) {
            inotify_event e;
            std::memcpy(&e, buffer.data() + at, sizeof e);
            const char* name = buffer.data() + at + sizeof e;
            at += ssize_t(sizeof e + e.len);
            if (e.mask & IN_Q_OVERFLOW) lost_ = true;
            if (e.wd < 0 || std::size_t(e.wd) >= pathOf_.size() || !pathOf_[e.wd]) continue;
            const std::string& folder = *pathOf_[e.wd];
            Change change{folder, e.len ? std::string(name, ::strnlen(name, e.len)) : std::string(), false};
            change.inPlace = !change.name.empty() && !(e.mask & kNameChanges);
            // A file written in many pieces gives an event for each.
            const bool again = !out.changes.empty() && out.changes.back().folder == change.folder &&
                               out.changes.back().name == change.name && out.changes.back().inPlace == change.inPlace;
            if (!again) out.changes.push_back(std::move(change));
            if (!out.changes.back().name.empty()) continue;
            // The watch follows the folder's inode: once moved, its events would name the
            // old path. Dropped; its user covers the path again when it reads it.
            if (e.mask & IN_MOVE_SELF) ::inotify_rm_watch(fd_, e.wd);
            if (e.mask & (IN_MOVE_SELF | IN_DELETE_SELF | IN_IGNORED)) Forget(e.wd);
        }
    }
    if (lost_) {
        const std::size_t limit = limit_;
        Reset(limit);
        out.changes.clear();
        out.lost = true;
    }
    return out;
}

}  // namespace platform
