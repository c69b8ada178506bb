// A program that loads an SVG through the installed library: the library must find the
// decoder program of its install by itself (no variable, no call), and draw the document.
#include <corvane/imagelist/cCRVNImageList.h>
#include <corvane/platform/last_error.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) return 10;
    cCRVNImageList list;
    list.IconSizeX(24);
    list.IconSizeY(24);
    list.ColourDepth(32);
    if (!list.Create()) return 11;
    if (!list.AddFromFile(argv[1], platform::IMAGE_ICON, "svg")) {
        std::fprintf(stderr, "%s: %s\n", argv[1], platform::LastErrorText().c_str());
        return 12;
    }
    std::printf("%d SVG image drawn\n", int(list.ImageCount()));
    return 0;
}
