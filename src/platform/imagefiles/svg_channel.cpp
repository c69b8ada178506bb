// Each ring is written by one end and read by the other; each end keeps its own index
// privately and publishes it, so that what the other end writes can move no copy outside
// the ring. Sleeping and waking follow the two-flag pattern: an end says it sleeps, then
// looks once more before it does, while the other publishes first and then looks whether it
// sleeps (all sequentially consistent), so that no wake is lost.
#include "platform/imagefiles/svg_channel.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <utility>

namespace platform::svgchannel {

namespace {

constexpr std::uint64_t kRingBytes = 256 << 10;

}  // namespace

struct Area {
    struct Ring {
        alignas(64) std::atomic<std::uint64_t> head;  // bytes written, by its writer
        alignas(64) std::atomic<std::uint64_t> tail;  // bytes read, by its reader
        alignas(64) std::uint8_t bytes[kRingBytes];
    };
    Ring toDecoder, toLibrary;
    alignas(64) std::atomic<std::uint32_t> librarySleeps, decoderSleeps;
};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free && std::atomic<std::uint32_t>::is_always_lock_free);

namespace {

Area::Ring& Out(Area& a, End end) { return end == End::Library ? a.toDecoder : a.toLibrary; }
Area::Ring& In(Area& a, End end) { return end == End::Library ? a.toLibrary : a.toDecoder; }
std::atomic<std::uint32_t>& Own(Area& a, End end) { return end == End::Library ? a.librarySleeps : a.decoderSleeps; }
std::atomic<std::uint32_t>& Peer(Area& a, End end) { return end == End::Library ? a.decoderSleeps : a.librarySleeps; }

}  // namespace

Channel::Channel(Area* area, int fd, End end) : area_(area), fd_(fd), end_(end), owner_(getpid()) {}

Channel::Channel(Channel&& other) noexcept
    : area_(std::exchange(other.area_, nullptr)), fd_(std::exchange(other.fd_, -1)), end_(other.end_),
      owner_(other.owner_), put_(other.put_), got_(other.got_) {}

Channel& Channel::operator=(Channel&& other) noexcept {
    if (this != &other) {
        this->~Channel();
        new (this) Channel(std::move(other));
    }
    return *this;
}

Channel::~Channel() {
    if (area_) munmap(area_, sizeof(Area));
    if (fd_ >= 0) close(fd_);
    area_ = nullptr;
    fd_ = -1;
}

Channel Channel::Create() {
    const int made = memfd_create("svg-channel", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (made < 0) return {};
    // Above the descriptors the decoder's are made at, so that none is its own target.
    const int fd = fcntl(made, F_DUPFD_CLOEXEC, 10);
    close(made);
    if (fd < 0) return {};
    void* p = MAP_FAILED;
    if (ftruncate(fd, off_t(sizeof(Area))) == 0 &&
        fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0)
        p = mmap(nullptr, sizeof(Area), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        close(fd);
        return {};
    }
    return Channel(new (p) Area, fd, End::Library);
}

Channel Channel::Map(int fd) {
    void* p = mmap(nullptr, sizeof(Area), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return {};
    return Channel(static_cast<Area*>(p), fd, End::Decoder);
}

void Channel::Reset() {
    for (Area::Ring* r : {&area_->toDecoder, &area_->toLibrary}) {
        r->head.store(0);
        r->tail.store(0);
    }
    area_->librarySleeps.store(kAwake);
    area_->decoderSleeps.store(kAwake);
    put_ = got_ = 0;
}

std::size_t Channel::Put(const void* from, std::size_t n) {
    Area::Ring& r = Out(*area_, end_);
    const std::uint64_t head = put_, used = head - r.tail.load();
    if (used > kRingBytes) return 0;  // a broken reader: the deadline ends the wait for room
    const std::size_t put = std::size_t(std::min<std::uint64_t>(n, kRingBytes - used));
    const std::size_t at = std::size_t(head % kRingBytes), first = std::min<std::size_t>(put, kRingBytes - at);
    std::memcpy(r.bytes + at, from, first);
    std::memcpy(r.bytes, static_cast<const std::uint8_t*>(from) + first, put - first);
    put_ = head + put;
    r.head.store(put_);
    return put;
}

std::ptrdiff_t Channel::Get(void* to, std::size_t n) {
    Area::Ring& r = In(*area_, end_);
    const std::uint64_t tail = got_, held = r.head.load() - tail;
    if (held > kRingBytes) return -1;
    const std::size_t take = std::size_t(std::min<std::uint64_t>(n, held));
    const std::size_t at = std::size_t(tail % kRingBytes), first = std::min<std::size_t>(take, kRingBytes - at);
    std::memcpy(to, r.bytes + at, first);
    std::memcpy(static_cast<std::uint8_t*>(to) + first, r.bytes, take - first);
    got_ = tail + take;
    r.tail.store(got_);
    return std::ptrdiff_t(take);
}

std::ptrdiff_t Channel::Held() const {
    const Area::Ring& r = In(*area_, end_);
    const std::uint64_t held = r.head.load() - got_;
    return held > kRingBytes ? -1 : std::ptrdiff_t(held);
}

bool Channel::Room() const {
    const Area::Ring& r = Out(*area_, end_);
    return put_ - r.tail.load() < kRingBytes;
}

void Channel::Sleeping(Sleep what) { Own(*area_, end_).store(what); }

void Channel::Wake(int socket, Sleep gave) const {
    if (Peer(*area_, end_).load() != gave) return;
    const char byte = 0;
    (void)!send(socket, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);  // a full socket holds a wake already
}

void Patience::Learn(Clock::duration took, Awake how) {
    // Sleeping through as many waits as make a displaced wait's cost small beside theirs,
    // then awake once more, in case the processors have come free.
    constexpr std::uint32_t kRest = 64;
    if (how == Awake::Displaced) {
        resting_ = kRest;
        return;
    }
    if (resting_) --resting_;
    // A wait of milliseconds (the decoder's start, a large document) moves the average by
    // no more than one of a millisecond, so that a few short ones bring it back.
    const Clock::duration sample = std::min<Clock::duration>(took, std::chrono::milliseconds(1));
    usual_ += (sample - usual_) / 8;
}

void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace platform::svgchannel
