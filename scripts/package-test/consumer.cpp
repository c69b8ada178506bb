// A program of its own on the installed library, as a user writes one: X11's headers first
// (their BOOL, Status and None must not meet ours), classes of its own with names the
// library's helpers could have had, the documented error API, and a list saved to a list
// file and added back (which a static link takes libpng and zlib for). It loads no SVG, so none
// of the SVG decoder's libraries may be in its memory; it prints its peak resident size.
#include <X11/Xlib.h>
#include <X11/Xmd.h>

#include <corvane/imagelist/cCRVNImageList.h>
#include <corvane/platform/gdi.h>
#include <corvane/platform/last_error.h>

#include <cstdio>
#include <string>

#include "resident.h"

// The program's own, at global scope beside the library's.
class KeyTable {
public:
    int Size() const { return 0; }
};
struct PictureControl {
    int id = 0;
};
namespace listfile {
struct ListFile {
    int images = 0;
};
}  // namespace listfile

int main(int argc, char** argv) {
    if (argc != 3) return 10;
    const BOOL x11Flag = 1;  // X11's own BOOL beside ours
    const platform::BOOL ourFlag = 1;
    if (x11Flag != ourFlag) return 11;
    if (KeyTable().Size() != PictureControl().id + listfile::ListFile().images) return 11;

    platform::SetLastError(platform::ERROR_INVALID_DATA);
    if (platform::GetLastError() != platform::ERROR_INVALID_DATA) return 12;
    if (platform::LastErrorText().empty()) return 13;

    cCRVNImageList list;
    list.IconSizeX(16);
    list.IconSizeY(16);
    list.ColourDepth(24);
    if (!list.Create()) return 14;
    if (list.AddFromFile(std::string(argv[1]) + ".missing", platform::IMAGE_BITMAP)) return 15;
    if (platform::GetLastError() != platform::ERROR_FILE_NOT_FOUND) return 16;
    if (!list.AddFromFile(argv[1], platform::IMAGE_BITMAP, "first")) return 17;
    if (!list.SaveToFile(argv[2])) return 18;

    cCRVNImageList back;
    back.IconSizeX(16);
    back.IconSizeY(16);
    back.ColourDepth(24);
    if (!back.Create() || !back.AddFromListFile(argv[2])) return 19;
    if (back.ImageCount() != list.ImageCount()) return 20;
    std::printf("%d images saved and added back\n", int(back.ImageCount()));

    const char* const decoderLibraries[] = {"librsvg", "libcairo", "libglib", "libgobject", "libgio",
                                            "libpango", "libfontconfig", "libfreetype", nullptr};
    char mapped[1024];
    if (resident::MapsAny(decoderLibraries, mapped, sizeof mapped)) {
        std::fprintf(stderr, "a program that loads no SVG maps %s", mapped);
        return 21;
    }
    std::printf("peak resident: %ld KiB\n", resident::PeakKiB());
    return 0;
}
