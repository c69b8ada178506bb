// The library's end of the SVG decoder (<platform/svg_decoder.h>): a small pool of decoder
// processes, each found, started on the first request that needs it and again after any
// failure, given the deadline of each request and its memory limit, and killed past
// either. Threads that ask at once get a decoder each, up to a bound, and wait for one past
// it. A failure of the decoder itself (not found, killed, crashed, a bad answer) comes back
// as a failure whose text says which; what the renderer refuses comes back as its own reply.
#pragma once

#include "platform/imagefiles/svg_wire.h"
#include "platform/pixels/byte_reader.h"

#include <corvane/platform/pixel_words.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace platform::svgprocess {

struct Answer {
    svgwire::Reply reply{};
    const char* why = "";  // a failed reply's text, kept for the life of the program
    PixelWords pixels;     // an answered draw's picture, width * height
};

// A request and the document's bytes that follow it (as many as req.bytes says).
struct Asked {
    svgwire::Request req;
    std::span<const std::uint8_t> bytes;
};

struct Decoder;

// One decoder held for the life of the object, for this thread alone.
class Session {
public:
    // The decoder that runs `preferred` (a Generation) when it is free, else any free one,
    // else a new one while the pool is below its bound, else the first to be freed.
    explicit Session(std::uint64_t preferred = 0);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Sends the request and waits for the reply within the deadline.
    Result<Answer> Ask(const svgwire::Request& req, std::span<const std::uint8_t> bytes);
    // Several requests sent at once, their replies taken in order, each within a deadline
    // of its own from the one before (kDrop has none). A failure of the decoder fails all.
    Result<std::vector<Answer>> AskAll(std::span<const Asked> asked);
    // Document `id` dropped by the decoder that runs `generation`, if one does, before the
    // next request a session sends it: no thread waits for a decoder to say it.
    static void Forget(std::uint32_t id, std::uint64_t generation);
    // Which decoder process this session holds: each one started gets a new number, so that
    // a document parsed by one is known to be unknown to another. 0: none runs yet.
    std::uint64_t Generation() const;
    static std::uint32_t NewId();

private:
    Decoder* decoder_;
    std::vector<std::uint32_t> drops_;  // the decoder's forgotten documents, sent first
};

// Tests' hooks: how long a decoder may stay idle while a session takes another before it is
// stopped (10 s; the one before is returned), and how many run that no session holds.
std::chrono::milliseconds SetIdleLimit(std::chrono::milliseconds limit);
std::size_t RunningDecoders();

// A failed reply as the failure it says, its text kept for the life of the program.
Error FailureOf(const Answer& answer);

// The text kept for the life of the program (failures hold static texts): the same text
// once, and past a bound of distinct texts, `otherwise`.
const char* KeptText(std::string_view text, const char* otherwise);

}  // namespace platform::svgprocess
