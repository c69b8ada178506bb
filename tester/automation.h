// The program's command line, for machines without a display, for tests and for programs
// that drive the window from outside:
//   --click NAME       click a control after the window is shown and activated (repeatable,
//                      in order); NAME as in the layout, e.g. cmdGet or optStyle(3)
//   --screenshot FILE  after the clicks, write the whole window as a picture, in the format
//                      the file's suffix names (.png, .bmp, .jpg or .jpeg)
//   --trace            write what the window does on standard output as it happens (see
//                      FormWindow::Trace); the window stays interactive
// A scripted run (--click or --screenshot) reports run-time errors on standard error, goes
// on, and ends after its last step. Without these flags the program is the plain window.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tester {

struct Script {
    std::vector<std::string> clicks;
    std::string screenshot;        // empty: none
    std::string screenshotFormat;  // "PNG", "BMP" or "JPG", from the file's suffix
    bool trace = false;
    bool help = false;
    bool Scripted() const { return !clicks.empty() || !screenshot.empty(); }
};

// The arguments after the program's name, with the toolkit's own already taken out.
// Nothing and a message for an unknown flag, a flag without its value, or a screenshot
// whose suffix names no format the program writes.
std::optional<Script> ParseArguments(const std::vector<std::string>& args, std::string* error);

// Whether the raw arguments (the toolkit's own still among them) ask for the usage, which
// is printed before the toolkit starts, so that it needs no display.
bool AsksForHelp(const std::vector<std::string>& args);

extern const char* const kUsage;

}  // namespace tester
