// The SVG decoder program: reads requests from descriptor 3 (svg_wire.h) and answers each
// with the renderer's pixels or its failure, until the library closes the socket. It is
// started by the library with a clean environment and its memory limit as arguments:
//     corvane-svg-decoder --memory-limit BYTES
// What it needs loaded (librsvg, its types) is loaded by drawing a small document first;
// then the limit and the sandbox are put in place, so that documents run inside them.
#include "platform/imagefiles/svg_wire.h"
#include "platform/svgdecoder/sandbox.h"
#include "platform/svgdecoder/svg_render.h"

#include <malloc.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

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

// What the library sent, read in as large pieces as the socket holds, so that a request's
// header and a small document (or several requests sent together) come in one call.
class Inbox {
public:
    // The next request's header. A program loading several SVG sends the next one within
    // microseconds of a reply: the socket is tried awake a moment first, which saves being
    // woken (tens of microseconds on many machines). On a single processor the wait would
    // only delay the library, so there it is left out.
    bool ReadRequest(wire::Request& req) {
        static const bool several = [] {
            cpu_set_t cpus;
            return sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 1;
        }();
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(several ? 200 : 0);
        while (held() < sizeof req) {
            const bool awake = std::chrono::steady_clock::now() < until;
            const ssize_t got = Fill(awake ? MSG_DONTWAIT : 0);
            if (got == 0) return false;
            if (got < 0 && errno != EAGAIN && errno != EINTR) return false;
        }
        return Read(&req, sizeof req);
    }
    // Exactly n bytes: what was read ahead, then a small rest through the buffer (with what
    // follows it) and a large one straight from the socket.
    bool Read(void* to, std::size_t n) {
        auto* p = static_cast<std::uint8_t*>(to);
        for (;;) {
            const std::size_t ahead = std::min(n, held());
            if (ahead) std::memcpy(p, buf_.data() + at_, ahead);
            at_ += ahead;
            p += ahead;
            n -= ahead;
            if (!n) return true;
            const bool straight = n >= buf_.size() / 2;
            const ssize_t got = straight ? read(wire::kSocketFd, p, n) : Fill(0);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            if (straight) {
                p += got;
                n -= std::size_t(got);
            }
        }
    }

private:
    std::size_t held() const { return end_ - at_; }
    ssize_t Fill(int flags) {
        if (at_ == end_) at_ = end_ = 0;
        if (end_ == buf_.size()) {
            std::memmove(buf_.data(), buf_.data() + at_, held());
            end_ -= at_;
            at_ = 0;
        }
        const ssize_t got = recv(wire::kSocketFd, buf_.data() + end_, buf_.size() - end_, flags);
        if (got > 0) end_ += std::size_t(got);
        return got;
    }
    std::vector<std::uint8_t> buf_ = std::vector<std::uint8_t>(64 << 10);
    std::size_t at_ = 0, end_ = 0;
};

bool WriteAll(const void* from, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(from);
    while (n) {
        const ssize_t put = send(wire::kSocketFd, p, n, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        p += put;
        n -= std::size_t(put);
    }
    return true;
}

// A reply's header and what follows it, in one call where the socket takes it whole, so
// that the library wakes once.
bool WriteReply(const wire::Reply& reply, const void* body, std::size_t n) {
    iovec iov[2] = {{const_cast<wire::Reply*>(&reply), sizeof reply}, {const_cast<void*>(body), n}};
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = n ? 2 : 1;
    ssize_t put;
    do put = sendmsg(wire::kSocketFd, &msg, MSG_NOSIGNAL);
    while (put < 0 && errno == EINTR);
    if (put <= 0) return false;
    const std::size_t sent = std::size_t(put), total = sizeof reply + n;
    if (sent >= total) return true;
    if (sent < sizeof reply)
        return WriteAll(reinterpret_cast<const std::uint8_t*>(&reply) + sent, sizeof reply - sent) && WriteAll(body, n);
    return WriteAll(static_cast<const std::uint8_t*>(body) + (sent - sizeof reply), total - sent);
}

// The header, passing `memoryFile` with it when there is one.
bool SendHeader(const wire::Reply& reply, int memoryFile) {
    if (memoryFile < 0) return WriteAll(&reply, sizeof reply);
    iovec iov{const_cast<wire::Reply*>(&reply), sizeof reply};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &memoryFile, sizeof(int));
    ssize_t put;
    do put = sendmsg(wire::kSocketFd, &msg, MSG_NOSIGNAL);
    while (put < 0 && errno == EINTR);
    if (put <= 0) return false;
    return WriteAll(reinterpret_cast<const std::uint8_t*>(&reply) + put, sizeof reply - std::size_t(put));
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
    return WriteAll(&reply, sizeof reply);
}

// A large picture goes through a memory file: one copy into it here, one out of it there,
// instead of the stream's buffer-sized pieces each way.
bool SendPicture(const DecodedImage& img) {
    wire::Reply reply{};
    reply.status = wire::kOk;
    reply.width = img.width;
    reply.height = img.height;
    reply.pixelBytes = std::uint64_t(img.bgra.size()) * 4;
    if (reply.pixelBytes <= wire::kInlinePixelBytes)
        return WriteReply(reply, img.bgra.data(), reply.pixelBytes);
    const int fd = memfd_create("svg-pixels", MFD_CLOEXEC);
    if (fd < 0) return SendFailure(OutOfMemory());
    bool ok = true;
    for (std::uint64_t at = 0; ok && at < reply.pixelBytes;) {
        const ssize_t put = pwrite(fd, reinterpret_cast<const std::uint8_t*>(img.bgra.data()) + at,
                                   reply.pixelBytes - at, off_t(at));
        ok = put > 0 || (put < 0 && errno == EINTR);
        if (put > 0) at += std::uint64_t(put);
    }
    if (!ok) {
        close(fd);
        return SendFailure(OutOfMemory());
    }
    reply.inMemoryFile = 1;
    const bool sent = SendHeader(reply, fd);
    close(fd);
    return sent;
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
    Inbox inbox;
    for (;;) {
        wire::Request req{};
        if (!inbox.ReadRequest(req)) _exit(0);  // the library is done with us
        // A document past the inflated limit is no document of ours; a compressed one
        // cannot be larger than what it inflates to be read.
        if (req.bytes > kMaxSvgBytes) {
            if (!SendFailure(TooLarge("SVG document past the size limit"))) _exit(0);
            std::vector<std::uint8_t> sink(64 << 10);
            for (std::uint64_t left = req.bytes; left;) {
                const std::size_t n = std::size_t(std::min<std::uint64_t>(left, sink.size()));
                if (!inbox.Read(sink.data(), n)) _exit(0);
                left -= n;
            }
            continue;
        }
        std::vector<std::uint8_t> bytes(req.bytes);
        if (!inbox.Read(bytes.data(), bytes.size())) _exit(0);
        if (!Serve(docs, req, bytes)) _exit(0);
    }
}
