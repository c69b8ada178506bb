/*
 * Builds the test strips and the temporary program folder that the window tests run in. SetUp
 * makes the folder, points the program path at it and registers the resources; a test then writes
 * its sample with WriteSample before the form loads, and TearDown undoes the path and deletes the
 * folder.
 */
#include "form_fixtures.h"

#include <corvane/platform/app.h>
#include "platform/imagefiles/bmp.h"
#include <corvane/platform/screen.h>
#include "resources/tester_resources.h"

#include <fstream>
#include <stdlib.h>

using namespace platform;

namespace tester::testing {

std::uint32_t CellColour(int index) {
    // 9 and 256 share no factor, so indexes 0 to 255 all give different greens: index 30 gives 270
    // % 256 = 14, or 0xC80E28.
    return 0x00C80028u | (std::uint32_t(index * 9 % 256) << 8);  // red 200, blue 40
}

std::vector<std::uint8_t> StripFile(const std::vector<std::uint32_t>& colours, bool framed,
                                    int bitsPerPixel) {
    const int width = int(colours.size()) * 24;
    std::vector<std::uint32_t> bgra(std::size_t(width) * 24);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < width; ++x) {
            // The frame leaves the middle 16 x 16 pixels, 4 to 19 each way, in the cell's colour.
            const bool frame = framed && (x % 24 < 4 || x % 24 >= 20 || y < 4 || y >= 20);
            bgra[std::size_t(y) * width + x] = frame ? kCyan : colours[std::size_t(x / 24)];
        }
    std::vector<std::uint32_t> palette;
    if (bitsPerPixel <= 8) {
        palette.push_back(kCyan);
        palette.insert(palette.end(), colours.begin(), colours.end());
    }
    return platform::EncodeBmp(width, 24, bgra.data(), bitsPerPixel, palette);
}

void ProgramFolderTest::SetUp() {
    platform::screen::Reset();
    std::string pattern = (std::filesystem::temp_directory_path() / "crvn-tester-XXXXXX").string();
    // mkdtemp writes the folder's final name over the X characters, so it needs the string's own
    // buffer.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_Folder = pattern;
    host::SetAppPathForTesting(m_Folder.string());
    // This is repeated for each test because some register their own bytes under the same numbers.
    crvn::RegisterTesterResources();
}

void ProgramFolderTest::TearDown() {
    host::SetAppPathForTesting("");
    platform::screen::Reset();
    std::error_code ignored;
    std::filesystem::remove_all(m_Folder, ignored);
}

void ProgramFolderTest::WriteSample(const std::vector<std::uint32_t>& colours, bool framed,
                                    int bitsPerPixel) {
    const std::vector<std::uint8_t> bytes = StripFile(colours, framed, bitsPerPixel);
    std::ofstream(m_Folder / "256-1.bmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<std::uint32_t> ProgramFolderTest::Colours(int count) const {
    std::vector<std::uint32_t> colours;
    for (int i = 0; i < count; ++i) colours.push_back(CellColour(i));
    return colours;
}

std::vector<std::uint32_t> Cell(const platform::BitmapPixels& pixels, int x, int y, int cx, int cy) {
    std::vector<std::uint32_t> out;
    // The rectangle must lie inside the bitmap, as nothing is clipped. The top byte is masked off
    // so that colours compare without it.
    for (int row = y; row < y + cy; ++row)
        for (int col = x; col < x + cx; ++col)
            out.push_back(pixels.bgra[std::size_t(row) * pixels.width + col] & 0xFFFFFFu);
    return out;
}

}  // namespace tester::testing
