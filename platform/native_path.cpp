/*
 * Rewrites a copy of the path, which must not be null.
 */
#include "platform/native_path.h"

namespace platform {

std::string NativePath(const char* path) {
    std::string native(path);
    for (char& c : native)
        if (c == '\\') c = '/';
    return native;
}

}  // namespace platform
