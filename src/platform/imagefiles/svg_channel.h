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

// Whether `given()` came to hold before `until`, looked at awake: a pause between looks,
// and every few tens of microseconds the processor offered to whatever else waits for it,
// which may be the other end.
template <class Given>
bool WaitAwake(Given given, std::chrono::steady_clock::time_point until) {
    auto offered = std::chrono::steady_clock::now();
    for (auto now = offered; now < until; now = std::chrono::steady_clock::now()) {
        if (given()) return true;
        Relax();
        if (now - offered > std::chrono::microseconds(25)) {
            sched_yield();
            offered = now;
        }
    }
    return false;
}

}  // namespace platform::svgchannel
