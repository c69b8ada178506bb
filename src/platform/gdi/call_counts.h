// The OS calls whose calls are counted, listed once, and how tests read the counts.
//
// Every call that platform/ offers under an OS name is in the list (the OS's macros, such
// as RGB or MAKEINTRESOURCEA, are no calls). A call counts itself once each time it is
// called, whatever it returns. Calls that the platform makes itself - inside another
// counted call, inside a picture object, while saving a picture - are not counted, so a
// count is the number of times the platform's users made that call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

#define PLATFORM_COUNTED_CALLS(X)                                                           \
    X(ImageList_Create) X(ImageList_Destroy) X(ImageList_GetImageCount)                      \
    X(ImageList_GetIconSize) X(ImageList_Add) X(ImageList_AddMasked) X(ImageList_Replace)     \
    X(ImageList_ReplaceIcon)                                                                  \
    X(ImageList_AddIcon) X(ImageList_Remove) X(ImageList_Copy) X(ImageList_SetBkColor)        \
    X(ImageList_GetBkColor) X(ImageList_Draw) X(ImageList_DrawEx) X(ImageList_GetIcon)        \
    X(CreateDCA) X(CreateCompatibleDC) X(DeleteDC) X(GetDeviceCaps) X(CreateBitmap)           \
    X(CreateCompatibleBitmap) X(CreateSolidBrush) X(SelectObject) X(GetCurrentObject)         \
    X(DeleteObject) X(GetObjectType) X(GetObjectA) X(GetPixel) X(SetPixel) X(FillRect)        \
    X(BitBlt) X(GetBitmapBits) X(GetDIBits)                                                   \
    X(CreateIconIndirect) X(GetIconInfo) X(DestroyIcon) X(DestroyCursor) X(DrawIconEx)        \
    X(DrawStateA)                                                                             \
    X(GetSysColor) X(SetSysColors) X(OleTranslateColor)                                       \
    X(LoadImageA) X(OleCreatePictureIndirect) X(GetLastError) X(SetLastError)

enum class CountedCall : std::uint8_t {
#define PLATFORM_CALL_ENUMERATOR(name) name,
    PLATFORM_COUNTED_CALLS(PLATFORM_CALL_ENUMERATOR)
#undef PLATFORM_CALL_ENUMERATOR
};

// The names in the list's order: kCountedCallNames[std::size_t(call)] names `call`.
inline constexpr std::string_view kCountedCallNames[] = {
#define PLATFORM_CALL_NAME(name) #name,
    PLATFORM_COUNTED_CALLS(PLATFORM_CALL_NAME)
#undef PLATFORM_CALL_NAME
};
inline constexpr std::size_t kCountedCallCount = std::size(kCountedCallNames);

// Calls since the last reset. A name not in the list throws std::invalid_argument: a
// misspelt or uncounted name must not read as "never called".
std::uint64_t CallCount(std::string_view call);
std::uint64_t CallCount(CountedCall call);
std::uint64_t CallCountTotal();
void ResetCallCounts();

}  // namespace platform
