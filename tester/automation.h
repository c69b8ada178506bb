// The program's scripted mode, for machines without a display and for tests:
//   --click NAME       click a control after the window is shown and activated (repeatable,
//                      in order); NAME as in the layout, e.g. cmdGet or optStyle(3)
//   --screenshot FILE  after the clicks, write the whole window as a PNG
// A scripted run reports run-time errors on standard error, goes on, and ends after its
// last step. Without these flags the program is the plain interactive window.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tester {

struct Script {
    std::vector<std::string> clicks;
    std::string screenshot;  // empty: none
    bool help = false;
    bool Scripted() const { return !clicks.empty() || !screenshot.empty(); }
};

// The arguments after the program's name, with the toolkit's own already taken out.
// Nothing and a message for an unknown flag or a flag without its value.
std::optional<Script> ParseArguments(const std::vector<std::string>& args, std::string* error);

extern const char* const kUsage;

}  // namespace tester
