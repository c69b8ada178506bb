// Paths as the program builds them (the program's folder + "\\" + a file name) in this
// system's form, for every call that opens a file by such a name.
#pragma once

#include <string>

namespace platform {

// Each backslash becomes a folder separator.
std::string NativePath(const char* path);

}  // namespace platform
