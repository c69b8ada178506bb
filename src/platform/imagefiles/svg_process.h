// The library's end of the SVG decoder (<platform/svg_decoder.h>): one decoder process for
// the whole program, found, started on the first request and again after any failure,
// given the deadline of each request and its memory limit, and killed past either. A
// failure of the decoder itself (not found, killed, crashed, a bad answer) comes back as a
// failure whose text says which; what the renderer refuses comes back as its own reply.
#pragma once

#include "platform/imagefiles/svg_wire.h"
#include "platform/pixels/byte_reader.h"

#include <corvane/platform/pixel_words.h>

#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>

namespace platform::svgprocess {

struct Answer {
    svgwire::Reply reply{};
    const char* why = "";  // a failed reply's text, kept for the life of the program
    PixelWords pixels;     // an answered draw's picture, width * height
};

// The decoder held for the life of the object: one request at a time, from any thread.
class Session {
public:
    Session();
    // Sends the request with `bytes` after it (as many as req.bytes says) and waits for the
    // reply within the deadline.
    Result<Answer> Ask(const svgwire::Request& req, std::span<const std::uint8_t> bytes);
    // A request without reply (kDrop), to the decoder running now if it is `generation`.
    void Tell(const svgwire::Request& req, std::uint64_t generation);
    // Which decoder runs: it changes each time one is started, so that a document parsed
    // by one is known to be gone from the next.
    std::uint64_t Generation() const;
    std::uint32_t NewId();

private:
    std::unique_lock<std::mutex> lock_;
};

// A failed reply as the failure it says, its text kept for the life of the program.
Error FailureOf(const Answer& answer);

// The text kept for the life of the program (failures hold static texts): the same text
// once, and past a bound of distinct texts, `otherwise`.
const char* KeptText(std::string_view text, const char* otherwise);

}  // namespace platform::svgprocess
