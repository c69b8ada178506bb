// The running program as the host sees it: its folder, its file name, its module instance,
// and the resources compiled into it (found by module, type and numeric ID).
#pragma once

#include <corvane/platform/wintypes.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace platform {

namespace host {

std::string AppPath();     // folder of the executable, no trailing separator
std::string AppExeName();  // file name without folder and extension
HINSTANCE AppInstance();   // the program's own module instance (never 0)

// Tests may pretend to be another executable; an empty text restores the real values.
void SetAppPathForTesting(const std::string& folder);

}  // namespace host

// Resource types, as the original resource compiler numbers them.
constexpr UINT RT_CURSOR = 1;
constexpr UINT RT_BITMAP = 2;
constexpr UINT RT_ICON = 3;
constexpr UINT RT_GROUP_CURSOR = 12;
constexpr UINT RT_GROUP_ICON = 14;
constexpr UINT RT_RCDATA = 10;

// Registers bytes as a resource of a module. The bytes must outlive the program (they are
// static data compiled in). A bitmap resource is packed DIB data without the 14-byte file
// header, as resource compilers keep it (a whole .bmp file is accepted too); an icon or
// cursor resource is a whole .ico or .cur file.
void RegisterResource(HINSTANCE module, UINT type, UINT id, const std::uint8_t* data,
                      std::size_t size);
// The bytes of a resource, empty when there is none.
std::span<const std::uint8_t> FindResourceBytes(HINSTANCE module, UINT type, UINT id);

}  // namespace platform
