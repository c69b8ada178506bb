#include "platform/files/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <random>
#include <string_view>

namespace platform {

namespace {

constexpr int kMaxLinks = 40;          // as many as the system follows in one path
constexpr std::size_t kNameHint = 64;  // bytes of the target's name a temporary shows
constexpr std::string_view kTemporarySuffix = ".part";

// What failed and where, and the errno of the failed step, which a failure without one
// (a folder in the file's place) names too; `err` 0 keeps the message without the
// system's words.
struct Failed {
    std::string* error;
    int* cause;
};

bool Fail(const Failed& out, const std::string& what, int err, int cause = 0) {
    if (out.error) *out.error = err ? what + ": " + std::strerror(err) : what;
    if (out.cause) *out.cause = err ? err : cause;
    return false;
}

// A path's folder and last part; the folder of a bare name is ".".
struct Place {
    std::string folder;
    std::string name;
};

Place Split(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::optional<std::string> ReadLink(const std::string& path) {
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return std::nullopt;
    if (std::size_t(n) >= target.size()) {
        errno = ENAMETOOLONG;
        return std::nullopt;
    }
    target.resize(std::size_t(n));
    return target;
}

// The file that `path` leads to through symbolic links in its last part. It need not
// exist: a dangling link leads to the file it would name. 0 in `err` on success.
std::string FollowLinks(std::string path, int& err) {
    err = 0;
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) err = errno;
            return path;
        }
        if (!S_ISLNK(st.st_mode)) return path;
        const std::optional<std::string> link = ReadLink(path);
        if (!link) {
            err = errno;
            return path;
        }
        path = link->starts_with('/') ? *link : Split(path).folder + "/" + *link;
    }
    err = ELOOP;
    return path;
}

// ---- temporaries -----------------------------------------------------------------------

// 64-bit FNV-1a: names a target in a few bytes, whatever the length of its name.
std::uint64_t NameHash(std::string_view name) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : name) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

// The start of the target's name, for people who come across a temporary; cut before a
// UTF-8 continuation byte, so that the hint stays whole characters.
std::string_view NameHint(std::string_view name) {
    if (name.size() <= kNameHint) return name;
    std::size_t cut = kNameHint;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut);
}

// Every temporary of the target `name` begins with this: ".<hint>.<hash>.".
std::string TemporaryStem(std::string_view name) {
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(NameHash(name)));
    std::string stem = ".";
    stem += NameHint(name);
    stem += '.';
    stem += hash;
    stem += '.';
    return stem;
}

// "<stem><pid>.<8 hex digits>.part"; the hex digits keep two savers apart that share an id
// (from different process namespaces).
std::string TemporaryName(const std::string& stem, pid_t pid, std::uint32_t salt) {
    char tail[40];
    std::snprintf(tail, sizeof tail, "%ld.%08x", static_cast<long>(pid), static_cast<unsigned>(salt));
    return stem + tail + std::string(kTemporarySuffix);
}

// The process id in the name of a temporary of this stem's target; 0 for any other name.
pid_t TemporaryOwner(std::string_view entry, std::string_view stem) {
    if (!entry.starts_with(stem) || !entry.ends_with(kTemporarySuffix)) return 0;
    const std::string_view middle =
        entry.substr(stem.size(), entry.size() - stem.size() - kTemporarySuffix.size());
    long pid = 0;
    const auto [end, ec] = std::from_chars(middle.data(), middle.data() + middle.size(), pid);
    const std::string_view salt(end, std::size_t(middle.data() + middle.size() - end));
    if (ec != std::errc() || pid <= 0 || salt.size() != 9 || salt[0] != '.') return 0;
    for (char c : salt.substr(1))
        if (!std::isxdigit(static_cast<unsigned char>(c))) return 0;
    return static_cast<pid_t>(pid);
}

// This process saves one file at a time and removes its own temporary when a save fails,
// so a temporary under its own id comes from an earlier process that had the same id.
bool ProcessGone(pid_t pid) {
    return pid == ::getpid() || (::kill(pid, 0) != 0 && errno == ESRCH);
}

// Removes the temporaries of this target that a killed save left, once their process is
// gone; those of a save still running, and every other file, stay.
void RemoveLeftovers(int folder, const std::string& stem) {
    const int listed = ::dup(folder);
    if (listed < 0) return;
    DIR* dir = ::fdopendir(listed);
    if (!dir) {
        ::close(listed);
        return;
    }
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t owner = TemporaryOwner(entry->d_name, stem);
        if (owner > 0 && ProcessGone(owner)) ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(dir);
}

// ---- the file replaced -----------------------------------------------------------------

struct Existing {
    bool exists = false;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

// What the file to replace is. Anything but a regular file is refused, and so is a file
// that opening for writing would refuse (read-only, a read-only file system).
bool ProbeTarget(int folder, const std::string& name, const std::string& target, Existing& out,
                 const Failed& error) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return true;
        return Fail(error, "cannot reach " + target, errno);
    }
    if (S_ISDIR(st.st_mode)) return Fail(error, target + " is a folder, not a file", 0, EISDIR);
    if (!S_ISREG(st.st_mode)) return Fail(error, target + " is not a regular file", 0, EACCES);
    const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Fail(error, "cannot write " + target, errno);
    ::close(fd);
    // The permission bits only: set-id bits, which any write by another user clears, are
    // not handed on to the new content.
    out = {true, st.st_mode & 0777, st.st_uid, st.st_gid};
    return true;
}

// Random where the system gives randomness; a clock and a count where it does not, which
// still keeps this process's names apart.
std::uint32_t Salt() {
    try {
        return std::random_device{}();
    } catch (const std::exception&) {
        static std::atomic<std::uint32_t> count{0};
        return std::uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^ ++count;
    }
}

// A new file is made with the mode the umask leaves of 0666; a temporary for an existing
// file starts at 0600 and takes its owner and mode before any content goes in.
int CreateTemporary(int folder, const std::string& stem, const Existing& existing, std::string& name) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        name = TemporaryName(stem, ::getpid(), Salt());
        const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                existing.exists ? 0600 : 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// The owner first, then the mode, which a change of owner could otherwise alter. A process
// that may not give the file its owner (it is not the owner's, or not root) still gives
// it the group where it may, and the mode; the file is then the saver's.
// FIXME: extended attributes and access lists of the old file are not carried over (the
// new file takes the folder's defaults); nothing this program saves has needed them.
bool KeepIdentity(int fd, const Existing& existing) {
    if (!existing.exists) return true;
    if (::fchown(fd, existing.uid, existing.gid) != 0) (void)::fchown(fd, uid_t(-1), existing.gid);
    return ::fchmod(fd, existing.mode) == 0;
}

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

// Some file systems cannot flush a folder (EINVAL); their renames are as durable as they get.
bool FlushFolder(int folder) { return ::fsync(folder) == 0 || errno == EINVAL; }

// Gives the temporary the target's owner and mode, then the content, flushed, and closes
// it. The failed step's message (its errno in `err`), or an empty text.
std::string FillTemporary(int fd, const Existing& existing, std::span<const std::uint8_t> bytes,
                          const Place& place, const std::string& target, int& err) {
    std::string failed;
    if (!KeepIdentity(fd, existing)) {
        err = errno;
        failed = "cannot give the new file the mode of " + target;
    } else if (!WriteAll(fd, bytes) || ::fsync(fd) != 0) {
        err = errno;
        failed = "cannot write the new content of " + target + " in the folder " + place.folder;
    }
    ::close(fd);  // flushed already: a failing close loses nothing
    return failed;
}

bool ReplaceIn(int folder, const Place& place, const std::string& target,
               std::span<const std::uint8_t> bytes, const Failed& error) {
    Existing existing;
    if (!ProbeTarget(folder, place.name, target, existing, error)) return false;
    const std::string stem = TemporaryStem(place.name);
    RemoveLeftovers(folder, stem);
    std::string temporary;
    const int fd = CreateTemporary(folder, stem, existing, temporary);
    if (fd < 0) return Fail(error, "cannot create a temporary file in the folder " + place.folder, errno);
    int err = 0;
    std::string failed = FillTemporary(fd, existing, bytes, place, target, err);
    if (failed.empty() && ::renameat(folder, temporary.c_str(), folder, place.name.c_str()) != 0) {
        err = errno;
        failed = "cannot put the new content in place of " + target;
    }
    if (!failed.empty()) {
        ::unlinkat(folder, temporary.c_str(), 0);
        return Fail(error, failed, err);
    }
    if (!FlushFolder(folder))
        return Fail(error, target + " was written, but its folder " + place.folder + " could not be flushed",
                    errno);
    return true;
}

}  // namespace

bool ReplaceFileContent(const std::string& path, std::span<const std::uint8_t> bytes,
                        std::string* message, int* cause) {
    const Failed error{message, cause};
    if (path.empty()) return Fail(error, "no file name to save to", 0, ENOENT);
    int err = 0;
    const std::string target = FollowLinks(path, err);
    if (err) return Fail(error, "cannot reach " + path, err);
    const Place place = Split(target);
    if (place.name.empty()) return Fail(error, target + " names a folder, not a file", 0, EISDIR);
    const int folder = ::open(place.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return Fail(error, "cannot open the folder " + place.folder, errno);
    const bool replaced = ReplaceIn(folder, place, target, bytes, error);
    ::close(folder);
    return replaced;
}

}  // namespace platform
