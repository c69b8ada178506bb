// Small lists and surfaces for the bridge tests, made through the public interface only.
#pragma once

#include <corvane/imagelist/cCRVNImageList.h>
#include <corvane/platform/wintypes.h>

#include <QImage>

#include <cstdint>
#include <vector>

namespace bridge_test {

constexpr int kCell = 6;
constexpr std::uint32_t kCyan = 0x00FFFF;  // the fixtures' mask colour, as 0x00RRGGBB

// An empty list of cx x cy images of the depth.
void MakeEmptyList(cCRVNImageList& list, int cx, int cy, int depth);

// A kCell x kCell list of the depth holding `images` images: image i has a cyan (masked)
// frame one pixel wide and a different colour on each inner pixel.
void MakeList(cCRVNImageList& list, int depth, int images);

// A 32-bit surface filled with one colour (0x00RRGGBB); frees itself.
class Surface {
public:
    Surface(int width, int height, std::uint32_t rgb);
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    platform::HDC dc() const { return dc_; }
    // What the surface holds now, as an opaque image.
    QImage Pixels() const;

private:
    platform::HDC dc_ = 0;
    platform::HBITMAP bitmap_ = 0;
    platform::HGDIOBJ old_ = 0;
};

// `image` laid over an opaque background by source-over, exactly for alpha 0 and 255.
QImage Over(const QImage& image, std::uint32_t rgb);

}  // namespace bridge_test
