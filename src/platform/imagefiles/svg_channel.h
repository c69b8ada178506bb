// The bytes the library and the SVG decoder send each other (svg_wire.h), through memory
// both map - one ring each way - instead of their socket, so that while both ends are awake
// a request and its reply cost no system call. The socket then only wakes an end that
// sleeps, and tells each when the other has gone. What the other end writes into the memory
// is never trusted: a ring whose indices say more than it holds is a broken peer, and the
// library seals the memory's size, so that the decoder cannot take the pages away.
#pragma once

#include <sched.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace platform::svgchannel {

// The decoder's descriptor for the memory (beside svgwire::kSocketFd).
constexpr int kChannelFd = 4;

enum class End { Library, Decoder };

// What an end waits for while it sleeps on the socket.
enum Sleep : std::uint32_t { kAwake = 0, kForInput = 1, kForRoom = 2 };

struct Area;

class Channel {
public:
    Channel() = default;
    Channel(Channel&& other) noexcept;
    Channel& operator=(Channel&& other) noexcept;
    ~Channel();

    // The library's end: new memory, its descriptor to pass to the decoder (closed with the
    // channel). Empty (!valid()) where it cannot be made.
    static Channel Create();
    // The decoder's end, on the memory passed as `fd`.
    static Channel Map(int fd);

    bool valid() const { return area_ != nullptr; }
    int fd() const { return fd_; }
    // Both rings empty, both ends awake: for a decoder about to start (none runs).
    void Reset();
    // The process that made or mapped it: a forked child makes its own.
    pid_t owner() const { return owner_; }

    // What fits of n bytes, copied in; how many.
    std::size_t Put(const void* from, std::size_t n);
    // What is held of n bytes, copied out; how many, or -1 when the other end's indices are
    // impossible.
    std::ptrdiff_t Get(void* to, std::size_t n);
    // Whether Get would find bytes / Put room; -1 as Get's.
    std::ptrdiff_t Held() const;
    bool Room() const;
    // This end's sleep, said before it sleeps on the socket and undone after; the other end
    // is then woken by a byte on the socket when it gives what this end waits for.
    void Sleeping(Sleep what);
    // A byte on `socket` when the other end sleeps for what this end just gave.
    void Wake(int socket, Sleep gave) const;

private:
    Channel(Area* area, int fd, End end);
    Area* area_ = nullptr;
    int fd_ = -1;
    End end_ = End::Library;
    pid_t owner_ = -1;
    std::uint64_t put_ = 0, got_ = 0;  // this end's indices, as it published them
};

// A moment's rest in a wait awake, easing the processor for the other hardware thread.
void Relax();

using Clock = std::chrono::steady_clock;

// How a wait awake ended: what it waited for came, its time ran out, or its processor was
// taken from it meanwhile (a gap between two looks), which says that the processors are
// all wanted and that this wait only delays the other end or whatever runs beside it.
enum class Awake { Given, Spent, Displaced };

// A gap between two looks that only losing the processor explains.
constexpr std::chrono::microseconds kDisplaced{50};

// Whether `given()` came to hold before `until`, looked at awake: a pause between looks,
// and every few tens of microseconds the processor offered to whatever else waits for it,
// which may be the other end.
template <class Given>
Awake WaitAwake(Given given, Clock::time_point until) {
    auto offered = Clock::now(), last = offered;
    for (auto now = offered; now < until; now = Clock::now()) {
        if (now - last > kDisplaced) return given() ? Awake::Given : Awake::Displaced;
        last = now;
        if (given()) return Awake::Given;
        Relax();
        if (now - offered > std::chrono::microseconds(25)) {
            sched_yield();
            offered = now;
        }
    }
    return Awake::Spent;
}

// How long an end waits awake before it sleeps on the socket, learned from its own recent
// waits. Waking a sleeper costs tens of microseconds, which a wait awake saves only where
// it is free: while the other end usually answers within the window, and while this end
// keeps its processor - after a wait displaced it sleeps through the next ones, so that on
// a machine whose processors are all taken neither end spins.
class Patience {
public:
    // The longest wait awake allowed from now on; none: asleep at once.
    void Bound(std::chrono::microseconds most) { most_ = most; }
    // Until when the wait starting `now` is spent awake (`now` itself: not at all).
    Clock::time_point AwakeUntil(Clock::time_point now) const {
        return most_.count() > 0 && resting_ == 0 && usual_ <= most_ ? now + most_ : now;
    }
    // A wait that took `took` in all, and how its time awake ended.
    void Learn(Clock::duration took, Awake how);

private:
    std::chrono::microseconds most_{0};
    Clock::duration usual_{};    // the recent waits, averaged
    std::uint32_t resting_ = 0;  // waits left to sleep through
};

}  // namespace platform::svgchannel
