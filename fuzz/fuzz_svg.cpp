// Any bytes as an SVG document, plain or gzip-compressed, through the renderer the decoder
// program runs (in this process, so that the fuzzer sees inside it): the inflation bound,
// librsvg's parse with no external loads, and the draw at a size the first byte picks (0:
// the document's own, which the size limits must hold to).
#include "platform/svgdecoder/svg_render.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <dlfcn.h>
#include <sanitizer/lsan_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// librsvg, glib and cairo make their types and caches once; made here, before the first
// input, they are not taken for a leak of one.
void WarmUp() {
    static const char kDoc[] =
        "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'><style>rect{fill:red}</style>"
        "<defs><linearGradient id='g'><stop offset='0' stop-color='blue'/></linearGradient></defs>"
        "<rect width='8' height='8'/><circle r='3' fill='url(#g)' filter='blur(1px)'/>"
        "<text font-size='4'>a</text></svg>";
    (void)platform::svgrender::DecodeSvg({reinterpret_cast<const std::uint8_t*>(kDoc), std::strlen(kDoc)}, 8, 8);
}

}  // namespace

// As scripts/lsan.supp says for the tests: fontconfig keeps the font patterns librsvg's
// text layout matches until the process ends, which the check after each input would take
// for a leak of that input, and librsvg does not free the entity values of a document it
// refuses.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:xmlParseEntityValue\n";
}

// cairo loses the scaled font it makes (648 bytes) when FreeType refuses the size asked, as
// it does for text thousands of pixels high, which any document may ask for and no look at
// the document before drawing can rule out (transforms and styles set the size); the lost
// font keeps its font face (128 bytes), which is then lost too once cairo's cache of faces
// lets it go. Their allocation stacks end inside cairo, which has no frame pointers, so no
// suppression can name them; pango's calls that make a scaled font and a face come through
// here instead, and what cairo allocates in them is left out of the leak checks: those
// losses alone, while every other allocation of cairo, pango and ours is still checked.
template <class Fn, class... Args>
auto Unchecked(const char* name, Args... args) {
    static const auto real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
    __lsan_disable();
    const auto made = real(args...);
    __lsan_enable();
    return made;
}

extern "C" cairo_scaled_font_t* cairo_scaled_font_create(cairo_font_face_t* face, const cairo_matrix_t* fontMatrix,
                                                         const cairo_matrix_t* ctm, const cairo_font_options_t* options) {
    return Unchecked<decltype(&cairo_scaled_font_create)>("cairo_scaled_font_create", face, fontMatrix, ctm, options);
}

extern "C" cairo_font_face_t* cairo_ft_font_face_create_for_pattern(FcPattern* pattern) {
    return Unchecked<decltype(&cairo_ft_font_face_create_for_pattern)>("cairo_ft_font_face_create_for_pattern",
                                                                       pattern);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    WarmUp();
    return 0;
}

namespace {

bool IsDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// Whether the text writes a number of a million or more (seven digits before any point, or
// an exponent of 6 or more).
bool HasHugeNumber(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n;) {
        if (!IsDigit(p[i])) {
            ++i;
            continue;
        }
        std::size_t digits = 0;
        for (; i < n && IsDigit(p[i]); ++i) ++digits;
        if (digits >= 7) return true;
        if (i < n && p[i] == '.')
            for (++i; i < n && IsDigit(p[i]); ++i) {}
        if (i + 1 < n && (p[i] == 'e' || p[i] == 'E')) {
            std::size_t at = i + 1;
            if (at < n && p[at] == '+') ++at;
            int exponent = 0;
            for (; at < n && IsDigit(p[at]) && exponent < 6; ++at) exponent = exponent * 10 + (p[at] - '0');
            if (exponent >= 6) return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // FIXME: librsvg's text layout asserts (a Rust panic, which aborts the process) on text
    // of a size past pango's range, 2^21 pixels, which a plain number of a million or more
    // in a document easily gives. The decoder process contains it (the decoder tests show
    // the failure said); in here it would end the run, so such documents are left out.
    // What a gzip stream inflates to is not looked at.
    if (HasHugeNumber(data + 1, size - 1)) return 0;
    // Sizes from 0 (the document's) to 63: enough to draw every shape, small enough to
    // keep each run fast.
    const int side = data[0] & 63;
    (void)platform::svgrender::DecodeSvg({data + 1, size - 1}, side, side);
    return 0;
}
