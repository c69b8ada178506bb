// What a package-test program holds in memory, read from the kernel's view of the process:
// its peak resident size, and whether a library of a given name is mapped into it.
#pragma once

#include <cstdio>
#include <cstring>

namespace resident {

// VmHWM, the peak resident set, in KiB; -1 where /proc/self/status does not give it.
inline long PeakKiB() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
    }
    std::fclose(status);
    return kib;
}

// The first line of /proc/self/maps that maps a file whose name contains one of `names`
// (a null-terminated list), into `found`; false where none does.
inline bool MapsAny(const char* const* names, char* found, int size) {
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps) return false;
    char line[1024];
    bool any = false;
    while (!any && std::fgets(line, sizeof line, maps)) {
        const char* file = std::strchr(line, '/');
        for (const char* const* name = names; file && *name && !any; ++name) {
            if (std::strstr(file, *name)) {
                std::snprintf(found, size, "%s", file);
                any = true;
            }
        }
    }
    std::fclose(maps);
    return any;
}

}  // namespace resident
