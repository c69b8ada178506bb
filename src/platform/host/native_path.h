// Paths as the program builds them (the program's folder + "\\" + a file name) in this
// system's form, for every call that opens a file by such a name.
#pragma once

#include <string>

namespace platform {

// A path that begins with the program's folder as host::AppPath gives it, followed by a
// backslash, keeps that folder as it stands: its name may hold backslashes of its own,
// which are characters here, not separators. Every backslash after it (and in any other
// path) becomes a folder separator.
std::string NativePath(const char* path);

}  // namespace platform
