#include "tester/automation.h"

namespace tester {

const char* const kUsage =
    "usage: CorvaneImageListTester [--click NAME]... [--screenshot FILE.png]\n"
    "  --click NAME       click a control once the window is shown (cmdShow, cmdClear,\n"
    "                     cmdGet, cmdGetPic, cmdSaveIcon, cmdStrip, optStyle(0) to optStyle(3));\n"
    "                     repeat it for several clicks, done in order\n"
    "  --screenshot FILE  then save the window as a PNG picture and exit\n"
    "With either flag the program ends after its last step and reports errors on standard\n"
    "error. Qt's own flags work too, e.g. -platform offscreen to run without a display.\n";

std::optional<Script> ParseArguments(const std::vector<std::string>& args, std::string* error) {
    Script script;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& flag = args[i];
        if (flag == "--help" || flag == "-h") {
            script.help = true;
            continue;
        }
        if (flag != "--click" && flag != "--screenshot") {
            if (error) *error = "unknown argument '" + flag + "'";
            return std::nullopt;
        }
        if (i + 1 >= args.size() || args[i + 1].empty()) {
            if (error) *error = flag + " needs a value";
            return std::nullopt;
        }
        const std::string& value = args[++i];
        if (flag == "--click")
            script.clicks.push_back(value);
        else
            script.screenshot = value;
    }
    return script;
}

}  // namespace tester
