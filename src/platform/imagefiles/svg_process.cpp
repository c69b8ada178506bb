// A pool of decoder processes, each held by one session at a time. The socket and the
// decoder's standard error are read without blocking, under poll with the request's
// deadline, so that a decoder that stops reading, stops answering or fills its error pipe
// never holds the program past it.
#include "platform/imagefiles/svg_process.h"

#include "platform/imagefiles/dib.h"
#include "platform/imagefiles/svg_channel.h"

#include <corvane/platform/svg_decoder.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#ifdef CRVN_STATIC_LIBRARY
namespace platform {
// A static library lies inside the program, so its own place says nothing of the decoder's:
// the CMake package compiles this into the program with its install's decoder.
extern const char* const kSvgDecoderInstalledAt __attribute__((weak));
}  // namespace platform
#endif

namespace platform::svgprocess {

namespace wire = svgwire;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kDecoderName = "corvane-svg-decoder";
constexpr std::size_t kKeptErrorBytes = 4096;  // the end of what the decoder said
// How long a decoder may stay idle while another runs: starting one again costs about 8 ms
// (a tenth of a percent of this), and each holds about 2 MB of its own.
constexpr std::chrono::seconds kIdleLimit{10};

// What the program asked of the decoders when a session took one.
struct Settings {
    SvgDecoderLimits limits;
    std::string path;  // SetSvgDecoderPath's
    std::uint64_t pathEpoch = 0;  // counts SetSvgDecoderPath's calls
};

}  // namespace

struct Decoder {
    // Written by the session that holds it (busy), or under the pool's lock when none does.
    pid_t pid = -1;
    pid_t owner = -1;  // the program that started it: a forked child starts its own
    int socket = -1;
    int errors = -1;
    std::string said;  // the end of its standard error
    std::uint64_t generation = 0;
    std::uint64_t memoryLimit = 0;  // what it was started with
    std::uint64_t pathEpoch = 0;
    svgchannel::Channel channel;  // kept for the decoders started after this one
    svgchannel::Patience patience;  // its session's waits for it
    Settings settings;  // the session's
    // Under the pool's lock: documents its next session drops, and the generation it ran
    // when its last session let it go (0: none), which sessions waiting for it go by.
    std::vector<std::uint32_t> forgotten;
    std::uint64_t runs = 0;
    Clock::time_point idleSince;
    bool busy = false;  // under the pool's lock
};

namespace {

struct State {
    std::mutex mutex;
    std::condition_variable freed;
    std::vector<std::unique_ptr<Decoder>> decoders;  // never shrinks, so a session's pointer holds
    Settings settings;
    std::atomic<std::uint64_t> generations{0};
    std::atomic<std::uint32_t> nextId{0};
    std::atomic<int> holding{0};  // sessions that hold a decoder
    int patient = 0;  // sessions waiting for their own decoder; under the lock
    std::chrono::milliseconds idleLimit{kIdleLimit};  // under the lock
};

// Never destroyed: a program's static destructors may still load SVG, and the decoder
// ends by itself when the program's end closes its socket.
State& Global() {
    static State* state = new State;
    return *state;
}

std::string LimitText(std::chrono::milliseconds d) {
    const long long ms = d.count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
    std::string text = std::to_string(ms / 1000) + "." + std::to_string(1000 + ms % 1000).substr(1);
    while (text.back() == '0') text.pop_back();
    return text + " s";
}

std::string MemoryText(std::uint64_t bytes) {
    if (bytes % (1ULL << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
    if (bytes % (1ULL << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

Error DecoderFailure(Failure kind, const std::string& text) {
    return {kind, false, 0, KeptText(text, "SVG decoder failed"), 0};
}

// ---- finding the decoder

bool IsProgram(const std::string& path) {
    struct stat st{};
    return !path.empty() && path[0] == '/' && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

// The file this library was loaded from: the shared library, or for a static one the
// program it is linked into.
std::string OwnFile() {
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&Global), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) &&
        map && map->l_name && map->l_name[0]) {
        char real[PATH_MAX];
        if (realpath(map->l_name, real)) return real;
    }
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    return n > 0 ? std::string(exe, std::size_t(n)) : std::string();
}

std::vector<std::string> Candidates(const Settings& settings) {
    std::vector<std::string> places;
    if (!settings.path.empty()) return {settings.path};
    if (const char* env = std::getenv("CORVANE_SVG_DECODER"); env && *env) return {env};
#ifdef CRVN_STATIC_LIBRARY
    if (&kSvgDecoderInstalledAt && kSvgDecoderInstalledAt) places.push_back(kSvgDecoderInstalledAt);
#endif
    const std::string own = OwnFile();
    const std::string folder = own.substr(0, own.rfind('/'));
    if (!folder.empty()) {
        places.push_back(folder + "/corvane/" + kDecoderName);
        places.push_back(folder + "/../libexec/corvane/" + kDecoderName);
    }
#ifdef CRVN_SVG_DECODER_INSTALLED
    places.push_back(CRVN_SVG_DECODER_INSTALLED);
#endif
#if defined(CRVN_SVG_DECODER_BUILT) && defined(CRVN_BUILD_DIR)
    // A library of the build tree (a test, the tester run from there) runs the decoder built
    // beside it; an installed one never does.
    if (own.rfind(CRVN_BUILD_DIR "/", 0) == 0) places.push_back(CRVN_SVG_DECODER_BUILT);
#endif
    return places;
}

Result<std::string> FindDecoder(const Settings& settings) {
    const std::vector<std::string> places = Candidates(settings);
    for (const std::string& p : places)
        if (IsProgram(p)) return p;
    std::string text = "SVG decoder not found (looked for";
    for (std::size_t i = 0; i < places.size(); ++i) text += (i ? ", " : " ") + places[i];
    text += "); set CORVANE_SVG_DECODER or call platform::SetSvgDecoderPath";
    return DecoderFailure(Failure::Unsupported, text);
}

// ---- starting and stopping it

std::atomic<pid_t> thisProcess{0};

// This program's process id, without a system call each request: a forked child is told
// its own as it starts.
pid_t ThisProcess() {
    static const bool watched = [] {
        thisProcess = getpid();
        return pthread_atfork(nullptr, nullptr, [] { thisProcess = getpid(); }) == 0;
    }();
    return watched ? thisProcess.load(std::memory_order_relaxed) : getpid();
}

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Out of the way of the descriptors the decoder's are made at, so that no dup2 of one onto
// itself leaves it to close on exec.
int Above(int fd, int floor) {
    if (fd < 0 || fd >= floor) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, floor);
    close(fd);
    return moved;
}

// Forgets the decoder: killed and reaped when it is this program's.
void Stop(Decoder& d) {
    if (d.pid > 0 && d.owner == ThisProcess()) {
        kill(d.pid, SIGKILL);
        int status;
        while (waitpid(d.pid, &status, 0) < 0 && errno == EINTR) {}
        CloseFd(d.socket);
        CloseFd(d.errors);
    } else {
        // A forked child's copies: closed, the parent's decoder left running.
        CloseFd(d.socket);
        CloseFd(d.errors);
    }
    d.pid = -1;
    d.said.clear();
}

Status Start(Decoder& d, std::atomic<std::uint64_t>& generations) {
    const Settings& settings = d.settings;
    Result<std::string> path = FindDecoder(settings);
    if (!path) return path.failure();
    // A forked child's channel is its parent's memory: it makes its own.
    if (!d.channel.valid() || d.channel.owner() != ThisProcess()) d.channel = svgchannel::Channel::Create();
    if (!d.channel.valid()) return OutOfMemory();
    d.channel.Reset();
    int pair[2], pipefd[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return OutOfMemory();
    if (pipe2(pipefd, O_CLOEXEC) != 0) {
        close(pair[0]);
        close(pair[1]);
        return OutOfMemory();
    }
    const int child = Above(pair[1], 10), childErr = Above(pipefd[1], 10);
    const std::string limit = std::to_string(settings.limits.memoryBytes);
    char* const argv[] = {const_cast<char*>(path->c_str()), const_cast<char*>("--memory-limit"),
                          const_cast<char*>(limit.c_str()), nullptr};
    char* const envp[] = {nullptr};  // a clean environment

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, childErr, 2);
    posix_spawn_file_actions_adddup2(&actions, child, wire::kSocketFd);
    posix_spawn_file_actions_adddup2(&actions, d.channel.fd(), svgchannel::kChannelFd);
    posix_spawn_file_actions_addclosefrom_np(&actions, svgchannel::kChannelFd + 1);
    // The program's blocked and caught signals are its own; its terminal's ^C is too.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, path->c_str(), &actions, &attr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(child);
    close(childErr);
    if (rc != 0) {
        close(pair[0]);
        close(pipefd[0]);
        return DecoderFailure(Failure::Unsupported, "SVG decoder " + *path + " cannot be started: " + std::strerror(rc));
    }
    d.pid = pid;
    d.owner = ThisProcess();
    d.socket = pair[0];
    d.errors = pipefd[0];
    fcntl(d.socket, F_SETFL, O_NONBLOCK);
    fcntl(d.errors, F_SETFL, O_NONBLOCK);
    d.memoryLimit = settings.limits.memoryBytes;
    d.pathEpoch = settings.pathEpoch;
    d.generation = ++generations;
    d.said.clear();
    return {};
}

// ---- talking to it

void Drain(Decoder& d) {
    char buf[4096];
    for (;;) {
        const ssize_t n = read(d.errors, buf, sizeof buf);
        if (n <= 0) break;
        d.said.append(buf, std::size_t(n));
        if (d.said.size() > kKeptErrorBytes) d.said.erase(0, d.said.size() - kKeptErrorBytes);
    }
}

// What the renderer said as it stopped: its panic's message where it gave one (the lines
// before are warnings of the libraries under it), else its last line.
std::string LastWords(const std::string& said) {
    std::string last;
    std::size_t at = 0;
    while (at < said.size()) {
        std::size_t end = said.find('\n', at);
        if (end == std::string::npos) end = said.size();
        const std::string line = said.substr(at, end - at);
        at = end + 1;
        if (const std::size_t panic = line.find("panicked at "); panic != std::string::npos)
            return line.substr(panic);
        if (!line.empty() && line.rfind("note: ", 0) != 0) last = line;
    }
    if (last.size() > 300) last = last.substr(0, 300) + "...";
    return last;
}

Error OutOfItsMemory(const Decoder& d) {
    return DecoderFailure(Failure::TooLarge, "SVG decoder ran out of memory (limit " + MemoryText(d.memoryLimit) + ")");
}

// Why the decoder that just ended did: its memory, a crash, or an exit.
Error Ended(Decoder& d) {
    // Its socket closed as it ended; a decoder that closed it and goes on gets a moment.
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 100 && (done = waitpid(d.pid, &status, WNOHANG)) == 0; ++i) usleep(2000);
    if (done == 0) {
        kill(d.pid, SIGKILL);
        while (waitpid(d.pid, &status, 0) < 0 && errno == EINTR) {}
    }
    d.pid = -1;
    if (d.errors >= 0) Drain(d);
    const std::string words = LastWords(d.said);
    // glib's, Rust's, our own and the address sanitizer's words for it.
    const bool memory = (WIFEXITED(status) && WEXITSTATUS(status) == wire::kExitOutOfMemory) ||
                        d.said.find("failed to allocate") != std::string::npos ||
                        d.said.find("memory allocation of") != std::string::npos ||
                        d.said.find("out of memory") != std::string::npos;
    d.said.clear();
    CloseFd(d.socket);
    CloseFd(d.errors);
    if (memory) return OutOfItsMemory(d);
    std::string text;
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        text = "SVG decoder crashed: " + (words.empty() ? std::string(strsignal(sig)) : words) +
               " (signal " + std::to_string(sig) + ")";
    } else {
        text = "SVG decoder ended (status " + std::to_string(WEXITSTATUS(status)) + ")" +
               (words.empty() ? "" : ": " + words);
    }
    return DecoderFailure(Failure::Invalid, text);
}

Error TimedOut(Decoder& d) {
    Stop(d);
    return DecoderFailure(Failure::TooLarge, "SVG decoder stopped after " + LimitText(d.settings.limits.deadline));
}

enum class Wait { Ready, Ended, Late, Resident, Bad };

// Whether the decoder holds more memory than its limit. Its address space limit stops it
// first where its allocator maps memory as it goes; an allocator that reserves its space up
// front (the address sanitizer's) is held by this, looked at while it is waited for.
bool OverMemory(const Decoder& d) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/statm", int(d.pid));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[128] = {};
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    unsigned long long size = 0, resident = 0;
    if (n <= 0 || std::sscanf(text, "%llu %llu", &size, &resident) != 2) return false;
    return resident * std::uint64_t(sysconf(_SC_PAGESIZE)) > d.memoryLimit;
}

// Until the socket has a byte to read (a wake, or its end), reading the error pipe meanwhile.
Wait Await(Decoder& d, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() < 0) return Wait::Late;
        pollfd fds[2] = {{d.socket, POLLIN, 0}, {d.errors, POLLIN, 0}};
        const int n = poll(fds, d.errors >= 0 ? 2 : 1, int(std::min<long long>(left.count() + 1, 20)));
        if (n < 0 && errno != EINTR) return Wait::Ended;
        if (n == 0 && OverMemory(d)) return Wait::Resident;
        if (n <= 0) continue;
        if (fds[1].revents & POLLIN) Drain(d);
        if (fds[1].revents & (POLLHUP | POLLERR) && !(fds[1].revents & POLLIN)) {
            CloseFd(d.errors);  // it closed its standard error: the socket tells the rest
        }
        if (fds[0].revents & POLLIN) return Wait::Ready;
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return Wait::Ended;
    }
}

// Until the decoder gives what this end waits for, goes, or the deadline passes: awake a
// while, as the session's patience says, then asleep on the socket, which the decoder wakes.
Wait AwaitChannel(Decoder& d, svgchannel::Sleep what, Clock::time_point deadline) {
    const auto given = [&] { return what == svgchannel::kForInput ? d.channel.Held() != 0 : d.channel.Room(); };
    const Clock::time_point start = Clock::now();
    const svgchannel::Awake awake = svgchannel::WaitAwake(given, std::min(deadline, d.patience.AwakeUntil(start)));
    if (awake == svgchannel::Awake::Given) {
        d.patience.Learn(Clock::now() - start, awake);
        return Wait::Ready;
    }
    d.channel.Sleeping(what);
    const Wait w = given() ? Wait::Ready : Await(d, deadline);
    d.channel.Sleeping(svgchannel::kAwake);
    char wakes[64];
    ssize_t got;
    while ((got = recv(d.socket, wakes, sizeof wakes, MSG_DONTWAIT)) > 0) {}
    if (got == 0 && !given()) return Wait::Ended;  // it has gone, saying nothing more
    d.patience.Learn(Clock::now() - start, awake);
    return w;
}

// All of `parts`, as the decoder makes room for them.
Wait SendAll(Decoder& d, const std::vector<iovec>& parts, Clock::time_point deadline) {
    for (const iovec& part : parts) {
        const auto* p = static_cast<const std::uint8_t*>(part.iov_base);
        for (std::size_t n = part.iov_len; n;) {
            if (const std::size_t put = d.channel.Put(p, n)) {
                p += put;
                n -= put;
                d.channel.Wake(d.socket, svgchannel::kForInput);
            } else if (const Wait w = AwaitChannel(d, svgchannel::kForRoom, deadline); w != Wait::Ready) {
                return w;
            }
        }
    }
    return Wait::Ready;
}

// Exactly n bytes of what the decoder sends.
Wait Take(Decoder& d, void* to, std::size_t n, Clock::time_point deadline) {
    auto* p = static_cast<std::uint8_t*>(to);
    while (n) {
        const std::ptrdiff_t got = d.channel.Get(p, n);
        if (got < 0) return Wait::Bad;
        if (got > 0) {
            p += got;
            n -= std::size_t(got);
            d.channel.Wake(d.socket, svgchannel::kForRoom);
        } else if (const Wait w = AwaitChannel(d, svgchannel::kForInput, deadline); w != Wait::Ready) {
            return w;
        }
    }
    return Wait::Ready;
}

// The reply after its header: the failure's text or the picture (which an answered draw
// has), checked against the limits the renderer keeps, so that a broken decoder cannot
// make the program allocate at will.
Wait ReceiveBody(Decoder& d, Answer& a, bool drawn, Clock::time_point deadline) {
    const wire::Reply& r = a.reply;
    if (r.status == wire::kFailed) {
        if (r.whyBytes > 4096) return Wait::Bad;
        std::string why(r.whyBytes, '\0');
        if (const Wait w = Take(d, why.data(), why.size(), deadline); w != Wait::Ready) return w;
        a.why = KeptText(why, "SVG decoder refused the document");
        return Wait::Ready;
    }
    if (r.status != wire::kOk && r.status != wire::kUnknownDocument) return Wait::Bad;
    if (r.status != wire::kOk || !drawn) return r.pixelBytes ? Wait::Bad : Wait::Ready;
    if (r.width < 1 || r.height < 1 || r.width > kMaxImageSide || r.height > kMaxImageSide ||
        !ImageSizeAllowed(r.width, r.height) || r.pixelBytes != std::uint64_t(r.width) * std::uint64_t(r.height) * 4)
        return Wait::Bad;
    a.pixels.resize(std::size_t(r.width) * std::size_t(r.height));
    return Take(d, a.pixels.data(), std::size_t(r.pixelBytes), deadline);
}

// A decoder fit to take a request: the one running when it was started as the program asks
// now, else a new one.
Status Ready(Decoder& d, std::atomic<std::uint64_t>& generations) {
    if (d.pid > 0 && (d.owner != ThisProcess() || d.memoryLimit != d.settings.limits.memoryBytes ||
                      d.pathEpoch != d.settings.pathEpoch))
        Stop(d);
    if (d.pid > 0) return {};
    return Start(d, generations);
}

Error Broken(Decoder& d, Wait w) {
    if (w == Wait::Resident) {
        Stop(d);
        return OutOfItsMemory(d);
    }
    if (w == Wait::Bad) {
        Stop(d);
        return DecoderFailure(Failure::Invalid, "SVG decoder gave a bad answer");
    }
    return w == Wait::Late ? TimedOut(d) : Ended(d);
}

std::span<const std::uint8_t> BytesOf(const wire::Request& req) {
    return {reinterpret_cast<const std::uint8_t*>(&req), sizeof req};
}

// The processors the program may run on.
int Processors() {
    static const int n = [] {
        cpu_set_t cpus;
        return sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? std::max(CPU_COUNT(&cpus), 1) : 1;
    }();
    return n;
}

// As many decoders as threads may use at once, up to a few: each takes a core while it
// draws, and fewer than the threads that load make them wait for each other (on 8 cores, 8
// threads with 4 decoders drew a quarter less than with 8).
std::size_t PoolBound() { return std::size_t(std::min(Processors(), 8)); }

// A small icon is drawn in a few hundred microseconds, and being woken by the answer takes
// tens of microseconds on many machines, so both ends wait awake a while for each other -
// where processors are to spare: each session takes one for its decoder and one for the
// thread that waits (on a single processor a wait awake would only delay the other end).
// What else the program runs beside them is not known here: each end's patience stops
// waiting awake where it loses its processor.
constexpr std::chrono::microseconds kLibraryAwake{300}, kDecoderAwake{200};

bool ProcessorsToSpare(const State& state) { return 2 * state.holding.load(std::memory_order_relaxed) <= Processors(); }

// The session's waits for the decoder bounded, and the decoder's told in the requests.
void Pace(State& state, Decoder& d, std::span<wire::Request> requests) {
    const bool spare = ProcessorsToSpare(state);
    d.patience.Bound(spare ? kLibraryAwake : std::chrono::microseconds(0));
    for (wire::Request& req : requests) req.awakeMicros = spare ? std::uint32_t(kDecoderAwake.count()) : 0;
}

// The free decoder a session takes, or null: the one of `preferred`, else a running one
// (its libraries loaded), else one not started; with `othersToo` false, none but the one
// of `preferred` while another session holds it.
Decoder* FreeDecoder(State& state, std::uint64_t preferred, bool othersToo) {
    Decoder* pick = nullptr;
    bool held = false;  // the one of `preferred` runs, for another session
    for (const auto& d : state.decoders) {
        const bool its = preferred && d->runs == preferred;
        if (d->busy) {
            held = held || its;
            continue;
        }
        if (its) return d.get();
        if (!pick || (pick->pid <= 0 && d->pid > 0)) pick = d.get();
    }
    if (held && !othersToo) return nullptr;
    if (!pick && state.decoders.size() < PoolBound()) pick = state.decoders.emplace_back(std::make_unique<Decoder>()).get();
    return pick;
}

// How long a session whose document another decoder holds waits for that one, once every
// decoder is taken: drawing it on another parses it again, which costs that decoder about
// as much as the draw, and a thread whose decoder runs long must not wait for it long.
constexpr std::chrono::milliseconds kOwnDecoderWait{2};

// The decoders other than `taken` left idle past the limit stopped, outside the lock that
// `lock` holds, each held meanwhile so that no session takes it. The decoders a burst of
// threads started go once the burst is over, `taken` stays. FIXME: a program that loads no
// more SVG keeps them until it does or ends: no thread of ours watches the time.
void StopIdle(State& state, std::unique_lock<std::mutex>& lock, const Decoder* taken) {
    const Clock::time_point now = Clock::now();
    std::vector<Decoder*> idle;
    for (const auto& d : state.decoders)
        if (d.get() != taken && !d->busy && d->runs && now - d->idleSince > state.idleLimit) {
            d->busy = true;
            idle.push_back(d.get());
        }
    if (idle.empty()) return;
    lock.unlock();
    for (Decoder* d : idle) Stop(*d);
    lock.lock();
    for (Decoder* d : idle) {
        d->busy = false;
        d->runs = 0;
        d->forgotten.clear();
    }
    state.freed.notify_all();  // free again, for those that wait
}

}  // namespace

std::chrono::milliseconds SetIdleLimit(std::chrono::milliseconds limit) {
    State& state = Global();
    const std::lock_guard lock(state.mutex);
    return std::exchange(state.idleLimit, limit);
}

std::size_t RunningDecoders() {
    State& state = Global();
    const std::lock_guard lock(state.mutex);
    std::size_t n = 0;
    for (const auto& d : state.decoders) n += !d->busy && d->runs;
    return n;
}

Session::Session(std::uint64_t preferred) {
    State& state = Global();
    std::unique_lock lock(state.mutex);
    const Clock::time_point patientUntil = Clock::now() + kOwnDecoderWait;
    bool othersToo = true, patient = preferred != 0;
    while (!(decoder_ = FreeDecoder(state, preferred, othersToo))) {
        if (patient) {
            ++state.patient;
            patient = state.freed.wait_until(lock, patientUntil) == std::cv_status::no_timeout;
            --state.patient;
            othersToo = !patient;
        } else {
            state.freed.wait(lock);
            othersToo = true;
        }
    }
    decoder_->busy = true;
    state.holding.fetch_add(1, std::memory_order_relaxed);
    decoder_->settings = state.settings;
    drops_.swap(decoder_->forgotten);
    StopIdle(state, lock, decoder_);
}

Session::~Session() {
    State& state = Global();
    bool selective;
    {
        const std::lock_guard lock(state.mutex);
        decoder_->busy = false;
        decoder_->runs = decoder_->pid > 0 ? decoder_->generation : 0;
        decoder_->idleSince = Clock::now();
        selective = state.patient > 0;
    }
    state.holding.fetch_sub(1, std::memory_order_relaxed);
    // Those waiting for their own decoder pass over others, so that all are woken then.
    if (selective) state.freed.notify_all();
    else state.freed.notify_one();
}

std::uint64_t Session::Generation() const { return decoder_->pid > 0 ? decoder_->generation : 0; }

std::uint32_t Session::NewId() {
    State& s = Global();
    std::uint32_t id;
    while (!(id = ++s.nextId)) {}  // 0: a document not kept
    return id;
}

Result<std::vector<Answer>> Session::AskAll(std::span<const Asked> asked) {
    State& state = Global();
    Decoder& d = *decoder_;
    if (Status ready = Ready(d, state.generations); !ready) return ready.failure();
    std::vector<wire::Request> requests;
    for (const std::uint32_t id : std::exchange(drops_, {})) requests.push_back({wire::kDrop, id, 0, 0, 0});
    const std::size_t first = requests.size();  // the first of `asked`
    for (const Asked& a : asked) requests.push_back(a.req);
    Pace(state, d, requests);
    std::vector<iovec> parts;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const std::span<const std::uint8_t> head = BytesOf(requests[i]),
            bytes = i < first ? std::span<const std::uint8_t>() : asked[i - first].bytes.first(std::size_t(requests[i].bytes));
        parts.push_back({const_cast<std::uint8_t*>(head.data()), head.size()});
        if (!bytes.empty()) parts.push_back({const_cast<std::uint8_t*>(bytes.data()), bytes.size()});
    }
    const std::chrono::milliseconds limit = d.settings.limits.deadline;
    Wait w = SendAll(d, parts, Clock::now() + limit);
    std::vector<Answer> answers;
    for (std::size_t i = 0; i < asked.size() && w == Wait::Ready; ++i) {
        if (asked[i].req.op == wire::kDrop) continue;
        const Clock::time_point deadline = Clock::now() + limit;
        Answer& a = answers.emplace_back();
        w = Take(d, &a.reply, sizeof a.reply, deadline);
        if (w == Wait::Ready) w = ReceiveBody(d, a, asked[i].req.op == wire::kDraw, deadline);
    }
    if (w != Wait::Ready) return Broken(d, w);
    return answers;
}

Result<Answer> Session::Ask(const wire::Request& req, std::span<const std::uint8_t> bytes) {
    const Asked asked[] = {{req, bytes}};
    Result<std::vector<Answer>> answers = AskAll(asked);
    if (!answers) return answers.failure();
    return std::move(answers->front());
}

void Session::Forget(std::uint32_t id, std::uint64_t generation) {
    State& state = Global();
    const std::lock_guard lock(state.mutex);
    for (const auto& d : state.decoders)
        if (generation && d->runs == generation) {
            // Past the documents it keeps, its own bound forgets them.
            if (d->forgotten.size() < wire::kKeptDocuments) d->forgotten.push_back(id);
            return;
        }
}

Error FailureOf(const Answer& answer) {
    const wire::Reply& r = answer.reply;
    if (r.status != wire::kFailed || r.kind > std::uint8_t(Failure::OutOfMemory))
        return Invalid("SVG decoder gave a bad answer");
    return {Failure(r.kind), r.hasValue != 0, r.entry, answer.why, r.value, r.valueHeight};
}

const char* KeptText(std::string_view text, const char* otherwise) {
    static std::mutex mutex;
    static auto* kept = new std::set<std::string, std::less<>>;
    const std::lock_guard lock(mutex);
    if (auto it = kept->find(text); it != kept->end()) return it->c_str();
    if (kept->size() >= 1024) return otherwise;
    return kept->emplace(text).first->c_str();
}

}  // namespace platform::svgprocess

namespace platform {

namespace {

// The decoders no session holds that were started otherwise than the program asks now are
// stopped now; the others are at their next request.
void StopOutdated(svgprocess::State& state) {
    for (const auto& d : state.decoders)
        if (!d->busy && d->pid > 0 &&
            (d->memoryLimit != state.settings.limits.memoryBytes || d->pathEpoch != state.settings.pathEpoch)) {
            svgprocess::Stop(*d);
            d->runs = 0;
        }
}

}  // namespace

void SetSvgDecoderLimits(const SvgDecoderLimits& limits) {
    using namespace svgprocess;
    State& state = Global();
    const std::lock_guard lock(state.mutex);
    SvgDecoderLimits next = limits;
    next.deadline = std::max(next.deadline, std::chrono::milliseconds(1));
    next.memoryBytes = std::max<std::uint64_t>(next.memoryBytes, 16ULL << 20);
    state.settings.limits = next;
    StopOutdated(state);
}

SvgDecoderLimits GetSvgDecoderLimits() {
    using namespace svgprocess;
    State& state = Global();
    const std::lock_guard lock(state.mutex);
    return state.settings.limits;
}

void SetSvgDecoderPath(const std::string& path) {
    using namespace svgprocess;
    State& state = Global();
    const std::lock_guard lock(state.mutex);
    state.settings.path = path;
    ++state.settings.pathEpoch;
    StopOutdated(state);
}

}  // namespace platform
