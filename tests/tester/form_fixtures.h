// A folder that stands in for the program's own (host::AppPath points at it) with an
// optional "256-1.bmp" of solid 24 x 24 cells, the program's resources registered, and
// the emulated screen reset before and after each test.
#pragma once

#include <corvane/platform/gdi.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace tester::testing {

constexpr std::uint32_t kCyan = 0x00FFFF;  // bgra8888 of the transparent colour

// bgra8888 colours of cells that no 3-D colour mapping touches and that are not cyan.
std::uint32_t CellColour(int index);

// A bmp file of one 24 x 24 cell per colour, side by side; with `framed`, each cell has a
// cyan frame 4 pixels wide around its colour, so that its mask matters. At 8 bits per
// pixel the palette is cyan and the colours.
std::vector<std::uint8_t> StripFile(const std::vector<std::uint32_t>& colours, bool framed = false,
                                    int bitsPerPixel = 24);

class ProgramFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void WriteSample(const std::vector<std::uint32_t>& colours, bool framed = false,
                     int bitsPerPixel = 24);
    std::vector<std::uint32_t> Colours(int count) const;
    const std::filesystem::path& Folder() const { return m_Folder; }

private:
    std::filesystem::path m_Folder;
};

// Every pixel of a rectangle of a bitmap read back, row by row.
std::vector<std::uint32_t> Cell(const platform::BitmapPixels& pixels, int x, int y, int cx, int cy);

}  // namespace tester::testing
