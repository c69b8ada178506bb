// The SVG decoder program: reads requests from the channel of descriptor 4 (svg_wire.h,
// svg_channel.h) and answers each with the renderer's pixels or its failure, until the
// library closes the socket of descriptor 3. It is started by the library with a clean
// environment and its memory limit as arguments:
//     corvane-svg-decoder --memory-limit BYTES
// What it needs loaded (librsvg, its types) is loaded by drawing a small document first;
// then the limit and the sandbox are put in place, so that documents run inside them.
#include "platform/imagefiles/svg_channel.h"
#include "platform/imagefiles/svg_wire.h"
#include "platform/svgdecoder/sandbox.h"
#include "platform/svgdecoder/svg_render.h"

#include <malloc.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <vector>

using namespace platform;
namespace wire = platform::svgwire;

namespace {

// The channel to the library (svg_channel.h). A program loading several SVG sends the next
// request within microseconds of a reply, and a reply is taken as soon as it is there:
// each wait is spent awake a moment first, which saves being woken (tens of microseconds
// on many machines), then asleep on the socket - awake as long as the last request allows
// (none while the library's processors are all wanted, or on a single one) and this end's
// own waits say it pays.
class Link {
public:
    bool Open() {
        channel_ = svgchannel::Channel::Map(svgchannel::kChannelFd);
        return channel_.valid();
    }
    bool ReadRequest(wire::Request& req) {
        if (!Read(&req, sizeof req)) return false;
        patience_.Bound(std::chrono::microseconds(std::min<std::uint32_t>(req.awakeMicros, kMostAwake)));
        return true;
    }
    // Exactly n bytes; false when the library has gone or is broken.
    bool Read(void* to, std::size_t n) {
        auto* p = static_cast<std::uint8_t*>(to);
        while (n) {
            const std::ptrdiff_t got = channel_.Get(p, n);
            if (got < 0) return false;
            if (got > 0) {
                p += got;
                n -= std::size_t(got);
                channel_.Wake(wire::kSocketFd, svgchannel::kForRoom);
            } else if (!Await(svgchannel::kForInput)) {
                return false;
            }
        }
        return true;
    }
    bool Write(const void* from, std::size_t n) {
        const auto* p = static_cast<const std::uint8_t*>(from);
        while (n) {
            if (const std::size_t put = channel_.Put(p, n)) {
                p += put;
                n -= put;
                channel_.Wake(wire::kSocketFd, svgchannel::kForInput);
            } else if (!Await(svgchannel::kForRoom)) {
                return false;
            }
        }
        return true;
    }

private:
    using Clock = svgchannel::Clock;
    static constexpr std::uint32_t kMostAwake = 1000;  // microseconds, whatever a request says
    // Until the library gives what this end waits for; false when it has gone.
    bool Await(svgchannel::Sleep what) {
        const auto given = [&] { return what == svgchannel::kForInput ? channel_.Held() != 0 : channel_.Room(); };
        const Clock::time_point start = Clock::now();
        const svgchannel::Awake awake = svgchannel::WaitAwake(given, patience_.AwakeUntil(start));
        if (awake == svgchannel::Awake::Given) {
            patience_.Learn(Clock::now() - start, awake);
            return true;
        }
        channel_.Sleeping(what);
        bool open = true;
        if (!given()) {
            pollfd fd{wire::kSocketFd, POLLIN, 0};
            while (poll(&fd, 1, -1) < 0 && errno == EINTR) {}
            char wakes[64];
            ssize_t got;
            while ((got = recv(wire::kSocketFd, wakes, sizeof wakes, MSG_DONTWAIT)) > 0) {}
            open = got < 0 && (errno == EAGAIN || errno == EINTR);
        }
        channel_.Sleeping(svgchannel::kAwake);
        patience_.Learn(Clock::now() - start, awake);
        return open || given();
    }
    svgchannel::Channel channel_;
    svgchannel::Patience patience_;
};

Link library;  // the channel to it

// A reply's header and what follows it.
bool WriteReply(const wire::Reply& reply, const void* body, std::size_t n) {
    return library.Write(&reply, sizeof reply) && library.Write(body, n);
}

[[noreturn]] void OutOfMemoryExit();

// A document that ran out of memory is said as the memory limit's, by the way out, however
// it was found (our allocation, or libxml2's refused one that librsvg gives as a parse
// error): the library then names the limit, and the next document gets a whole process.
bool SendFailure(const Error& e) {
    if (e.kind == Failure::OutOfMemory) OutOfMemoryExit();
    wire::Reply reply{};
    reply.status = wire::kFailed;
    reply.kind = std::uint8_t(e.kind);
    reply.hasValue = e.hasValue;
    reply.entry = e.entry;
    reply.value = e.value;
    reply.valueHeight = e.height;
    reply.whyBytes = std::uint32_t(std::strlen(e.why));
    return WriteReply(reply, e.why, reply.whyBytes);
}

bool SendStatus(wire::Status status) {
    wire::Reply reply{};
    reply.status = status;
    return WriteReply(reply, nullptr, 0);
}

bool SendPicture(const DecodedImage& img) {
    wire::Reply reply{};
    reply.status = wire::kOk;
    reply.width = img.width;
    reply.height = img.height;
    reply.pixelBytes = std::uint64_t(img.bgra.size()) * 4;
    return WriteReply(reply, img.bgra.data(), reply.pixelBytes);
}

struct Kept {
    svgrender::SvgDocument doc;
    std::uint64_t lastUse;
};

class Documents {
public:
    void Keep(std::uint32_t id, svgrender::SvgDocument doc) {
        if (docs_.size() >= wire::kKeptDocuments && !docs_.count(id)) {
            auto oldest = docs_.begin();
            for (auto it = docs_.begin(); it != docs_.end(); ++it)
                if (it->second.lastUse < oldest->second.lastUse) oldest = it;
            docs_.erase(oldest);
        }
        docs_.insert_or_assign(id, Kept{std::move(doc), ++clock_});
    }
    const svgrender::SvgDocument* Find(std::uint32_t id) {
        auto it = docs_.find(id);
        if (it == docs_.end()) return nullptr;
        it->second.lastUse = ++clock_;
        return &it->second.doc;
    }
    void Drop(std::uint32_t id) { docs_.erase(id); }

private:
    std::map<std::uint32_t, Kept> docs_;
    std::uint64_t clock_ = 0;
};

// One request answered; false when the socket is gone or the request is none of ours.
bool Serve(Documents& docs, const wire::Request& req, const std::vector<std::uint8_t>& bytes) {
    switch (req.op) {
    case wire::kParse: {
        Result<svgrender::SvgDocument> doc = svgrender::SvgDocument::Parse(bytes);
        if (!doc) return SendFailure(doc.failure());
        docs.Keep(req.id, std::move(*doc));
        return SendStatus(wire::kOk);
    }
    case wire::kDraw: {
        if (!bytes.empty()) {
            if (!req.id) {
                Result<DecodedImage> img = svgrender::DecodeSvg(bytes, req.width, req.height);
                return img ? SendPicture(*img) : SendFailure(img.failure());
            }
            Result<svgrender::SvgDocument> doc = svgrender::SvgDocument::Parse(bytes);
            if (!doc) return SendFailure(doc.failure());
            docs.Keep(req.id, std::move(*doc));
        }
        const svgrender::SvgDocument* doc = docs.Find(req.id);
        if (!doc) return SendStatus(wire::kUnknownDocument);
        const SvgPalette palette{req.colours[0], req.colours[1], req.colours[2], req.colours[3]};
        Result<DecodedImage> img =
            doc->Draw(req.width, req.height, SvgDrawing{req.symbolic ? &palette : nullptr, req.keepAspect != 0});
        return img ? SendPicture(*img) : SendFailure(img.failure());
    }
    case wire::kDrop:
        docs.Drop(req.id);
        return true;
    default:
        return false;
    }
}

// librsvg, glib and cairo set themselves up on their first document: their types, the
// libraries they load. Done here, before the limits and the sandbox, so that documents need
// none of it. Text is left out: fontconfig's setting up reads its whole configuration,
// which a program whose SVG have no text would wait for (sandbox.cpp lets it read it).
void WarmUp() {
    static const char kDoc[] =
        "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'><style>rect{fill:red}</style>"
        "<defs><linearGradient id='g'><stop offset='0' stop-color='blue'/></linearGradient></defs>"
        "<rect width='8' height='8'/><circle r='3' fill='url(#g)' filter='blur(1px)'/></svg>";
    (void)svgrender::DecodeSvg({reinterpret_cast<const std::uint8_t*>(kDoc), std::strlen(kDoc)}, 8, 8);
}

// What the process's address space holds now, from /proc/self/statm (pages).
std::uint64_t AddressSpaceBytes() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    return pages * std::uint64_t(sysconf(_SC_PAGESIZE));
}

// The address space may grow by `limit` past what the loaded libraries and threads already
// take (which differs from machine to machine, and is huge under a sanitizer), so that
// the limit is the documents' memory alone.
void LimitMemory(std::uint64_t limit) {
    const std::uint64_t cap = AddressSpaceBytes() + limit;
    const rlimit rl{cap, cap};
    if (setrlimit(RLIMIT_AS, &rl) != 0) std::perror("corvane-svg-decoder: setrlimit");
}

// Out of memory in our own code is said on the way out, so that the library can tell it
// from a crash; librsvg's and glib's own aborts say it on standard error.
[[noreturn]] void OutOfMemoryExit() {
    static const char kText[] = "corvane-svg-decoder: out of memory\n";
    (void)!write(2, kText, sizeof kText - 1);
    _exit(wire::kExitOutOfMemory);
}

struct Arguments {
    std::optional<std::uint64_t> memoryLimit;
    bool probeSandbox = false;
};

Arguments Parse(int argc, char** argv) {
    Arguments a;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--probe-sandbox") == 0) {
            a.probeSandbox = true;
        } else if (std::strcmp(argv[i], "--memory-limit") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const unsigned long long v = std::strtoull(argv[++i], &end, 10);
            if (end && !*end && v) a.memoryLimit = v;
        } else {
            return {};
        }
    }
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    const Arguments args = Parse(argc, argv);
    if (!args.memoryLimit) {
        std::fprintf(stderr,
                     "usage: %s --memory-limit BYTES [--probe-sandbox]\n"
                     "  started by the library with its socket on descriptor 3; --probe-sandbox enters\n"
                     "  the sandbox, tries what it must refuse and says what held\n",
                     argv[0]);
        return 2;
    }
    std::set_new_handler([] { OutOfMemoryExit(); });
    // Each thread's own malloc arena reserves 64 MiB of address space up front, which the
    // memory limit would count for every thread librsvg's filters run on, one a core.
    mallopt(M_ARENA_MAX, 2);
    // Mapped before the limit, which is the documents' memory alone.
    if (!args.probeSandbox && !library.Open()) {
        std::fprintf(stderr, "%s: no channel on descriptor %d: it is started by the library\n", argv[0],
                     svgchannel::kChannelFd);
        return 2;
    }
    WarmUp();
    LimitMemory(*args.memoryLimit);
    if (args.probeSandbox) {
        // Ended at once: a leak check at exit would need what the sandbox forbids.
        const int held = svgdecoder::ProbeSandbox();
        std::fflush(stdout);
        _exit(held);
    }
    svgdecoder::EnterSandbox();

    Documents docs;
    for (;;) {
        wire::Request req{};
        if (!library.ReadRequest(req)) _exit(0);  // the library is done with us
        // A document past the inflated limit is no document of ours; a compressed one
        // cannot be larger than what it inflates to be read.
        if (req.bytes > kMaxSvgBytes) {
            if (!SendFailure(TooLarge("SVG document past the size limit"))) _exit(0);
            std::vector<std::uint8_t> sink(64 << 10);
            for (std::uint64_t left = req.bytes; left;) {
                const std::size_t n = std::size_t(std::min<std::uint64_t>(left, sink.size()));
                if (!library.Read(sink.data(), n)) _exit(0);
                left -= n;
            }
            continue;
        }
        std::vector<std::uint8_t> bytes(req.bytes);
        if (!library.Read(bytes.data(), bytes.size())) _exit(0);
        if (!Serve(docs, req, bytes)) _exit(0);
    }
}
