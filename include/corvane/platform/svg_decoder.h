// The SVG decoder: the program that draws SVG documents for the library, one process
// started on the first SVG a program loads and kept for the next, so that no document can
// crash, hang or bloat the program itself. It gets each document's bytes (never a path),
// a clean environment, and, where the kernel allows, no way to open anything but the fonts.
//
// Where it is looked for, in this order: the path SetSvgDecoderPath gave; the environment
// variable CORVANE_SVG_DECODER; beside the library (<libdir>/corvane/ as the Debian package
// lays it out, then <libdir>/../libexec/corvane/); the folder it was installed to; in a
// build tree, the decoder built there. Only an absolute path to an executable file is run,
// directly (no PATH search, no shell).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace platform {

// The decoder's limits. Past the deadline of one request (parsing a document, or drawing
// it at one size), or past its memory (what its address space may grow by once started),
// the decoder is killed and that load fails with a reason saying so ("SVG decoder stopped
// after 5 s", "SVG decoder ran out of memory (limit 1 GiB)"); the next SVG starts a new one.
struct SvgDecoderLimits {
    std::chrono::milliseconds deadline{5000};
    std::uint64_t memoryBytes = std::uint64_t(1) << 30;
};

// Changes take effect from the next request (the memory limit: from the next decoder
// started, which this call brings about). Deadlines under 1 ms and memory under 16 MiB are
// raised to those.
void SetSvgDecoderLimits(const SvgDecoderLimits& limits);
SvgDecoderLimits GetSvgDecoderLimits();

// The decoder program to run, by absolute path; empty returns to the search above. The
// decoder running is stopped, so that the next SVG starts the one named.
void SetSvgDecoderPath(const std::string& path);

}  // namespace platform
