#include "platform/host/native_path.h"

#include <corvane/platform/app.h>

#include <string_view>

namespace platform {

std::string NativePath(const char* path) {
    const std::string_view given(path);
    const std::string folder = host::AppPath();
    // Only the separators the program added after the folder are its own to map.
    const bool inFolder = given.size() > folder.size() && given.starts_with(folder) &&
                          given[folder.size()] == '\\';
    const std::size_t kept = inFolder ? folder.size() : 0;
    std::string native(given);
    for (std::size_t i = kept; i < native.size(); ++i)
        if (native[i] == '\\') native[i] = '/';
    return native;
}

}  // namespace platform
