/*
 * Turns the argument list into a Script in one pass from left to right, stopping at the first
 * argument it cannot accept. A separate, more lenient walk only answers whether help was asked for
 * and passes over flags it does not know. Both walks share one test for which flags consume the
 * next argument, so a new flag with a value must be added there as well as to the parser.
 */
#include "tester/automation.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace tester {

const char* const kUsage =
    "usage: CorvaneImageListTester [--click NAME]... [--screenshot FILE] [--trace]\n"
    "  --click NAME       click a control once the window is shown (cmdShow, cmdClear,\n"
    "                     cmdGet, cmdGetPic, cmdSaveIcon, cmdStrip, optStyle(0) to optStyle(3));\n"
    "                     repeat it for several clicks, done in order\n"
    "  --screenshot FILE  then save the window as a picture (FILE ends in .png, .bmp, .jpg\n"
    "                     or .jpeg, which names the format) and exit\n"
    "  --trace            print what the window does on standard output, one line each\n"
    "  --help             print this and exit\n"
    "With --click or --screenshot the program ends after its last step and reports errors on\n"
    "standard error. Qt's own flags work too, e.g. -platform offscreen (or the environment\n"
    "variable QT_QPA_PLATFORM=offscreen) to run without a display.\n";

namespace {

bool TakesValue(std::string_view flag) { return flag == "--click" || flag == "--screenshot"; }

// The format a screenshot's suffix names, case aside; empty for any other suffix.
std::string FormatOfSuffix(const std::string& file) {
    const std::size_t dot = file.find_last_of('.');
    const std::size_t slash = file.find_last_of('/');
    // A dot before the last slash belongs to a directory: in "out.d/shot" the dot is at 5 - 2 = 3
    // and the slash at 5, so there is no suffix.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string suffix = file.substr(dot + 1);
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF, which bytes above 127 could become as plain char.
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (suffix == "png") return "PNG";
    if (suffix == "bmp") return "BMP";
    if (suffix == "jpg" || suffix == "jpeg") return "JPG";
    return {};
}

}  // namespace

std::optional<Script> ParseArguments(const std::vector<std::string>& args, std::string* error) {
    Script script;
    const auto fail = [&](const std::string& message) {
        if (error) *error = message;
        return std::nullopt;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& flag = args[i];
        if (flag == "--help" || flag == "-h") {
            script.help = true;
            continue;
        }
        if (flag == "--trace") {
            script.trace = true;
            continue;
        }
        if (!TakesValue(flag)) return fail("unknown argument '" + flag + "'");
        // An empty value is refused because an empty screenshot name means "none" in Script. A
        // value that looks like a flag is accepted: "--click --trace" asks for a control called
        // "--trace" and does not turn tracing on.
        if (i + 1 >= args.size() || args[i + 1].empty()) return fail(flag + " needs a value");
        const std::string& value = args[++i];
        if (flag == "--click") {
            script.clicks.push_back(value);
            continue;
        }
        // A repeated --screenshot overwrites both the format and the name, so the last one wins,
        // whereas clicks accumulate.
        script.screenshotFormat = FormatOfSuffix(value);
        if (script.screenshotFormat.empty())
            return fail("--screenshot '" + value + "': the file must end in .png, .bmp, .jpg or .jpeg");
        script.screenshot = value;
    }
    return script;
}

bool AsksForHelp(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") return true;
        // Without this skip, "--click --help" would count as a request for help here, although
        // ParseArguments takes it as a click.
        if (TakesValue(args[i])) ++i;  // a value that reads like a flag is still a value
    }
    return false;
}

}  // namespace tester
