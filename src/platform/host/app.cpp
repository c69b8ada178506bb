// The running program: folder and name from /proc/self/exe, a fixed module instance, and
// the registry of resources compiled into the program.
#include <corvane/platform/app.h>

#include <unistd.h>

#include <map>
#include <mutex>
#include <tuple>

namespace platform {

namespace host {
namespace {

// The classic load address of an executable image; any non-zero value would do, but a
// familiar one makes traces easy to read.
constexpr HINSTANCE kAppInstance = 0x00400000;

struct ExePath {
    std::string folder;
    std::string name;
};

// The folder of a program in the root folder is the empty text, so that appending
// "/file" to it still names the file.
ExePath SplitExePath(std::string path) {
    const std::string deleted = " (deleted)";  // the binary was replaced while running
    if (path.size() > deleted.size() && path.ends_with(deleted)) path.resize(path.size() - deleted.size());
    const std::size_t slash = path.rfind('/');
    ExePath out;
    out.folder = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = file.rfind('.');
    if (dot != std::string::npos && dot > 0) file.resize(dot);
    out.name = std::move(file);
    return out;
}

// The facts of the program and the resource registry are made on first use and never
// destroyed, so that statics of other files may still ask for them while the program exits.
const ExePath& RealExePath() {
    static const ExePath& path = *new ExePath([] {
        std::string buf(4096, '\0');
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return ExePath{".", ""};
        buf.resize(static_cast<std::size_t>(n));
        return SplitExePath(std::move(buf));
    }());
    return path;
}

// Set by tests and read by loads on any thread, so read and written under a lock.
struct Folder {
    std::mutex lock;
    std::string path;
};

Folder& FolderOverride() {
    static Folder& folder = *new Folder;
    return folder;
}

}  // namespace

std::string AppPath() {
    Folder& f = FolderOverride();
    const std::lock_guard guard(f.lock);
    return f.path.empty() ? RealExePath().folder : f.path;
}

std::string AppExeName() { return RealExePath().name; }

HINSTANCE AppInstance() { return kAppInstance; }

void SetAppPathForTesting(const std::string& folder) {
    std::string f = folder;
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    Folder& override = FolderOverride();
    const std::lock_guard guard(override.lock);
    override.path = std::move(f);
}

}  // namespace host

namespace {

using ResourceKey = std::tuple<HINSTANCE, UINT, UINT>;

struct Registry {
    std::mutex lock;
    std::map<ResourceKey, std::span<const std::uint8_t>> entries;
};

// A function-local registry, so that resources registered from static initialisers of
// other files find it constructed; never destroyed, like the program's facts above.
Registry& Resources() {
    static Registry& registry = *new Registry;
    return registry;
}

}  // namespace

void RegisterResource(HINSTANCE module, UINT type, UINT id, const std::uint8_t* data,
                      std::size_t size) {
    if (data == nullptr) size = 0;
    Registry& r = Resources();
    std::lock_guard guard(r.lock);
    r.entries[{module, type, id}] = std::span<const std::uint8_t>(data, size);
}

std::span<const std::uint8_t> FindResourceBytes(HINSTANCE module, UINT type, UINT id) {
    Registry& r = Resources();
    std::lock_guard guard(r.lock);
    const auto it = r.entries.find({module, type, id});
    return it == r.entries.end() ? std::span<const std::uint8_t>() : it->second;
}

}  // namespace platform
