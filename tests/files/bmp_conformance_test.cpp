// Every file of the shared BMP conformance set: good files decode to their reference
// pixels, bad files fail cleanly or load.
#include "platform/bmp.h"
#include "platform/png_decode.h"

#include "tests/files/file_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace platform {
namespace {

struct ManifestRow {
    std::string file;
    std::string reference;  // "-" for none
};

// The first line is dropped, a row without a second tab-separated field is skipped, and fields
// past the second are ignored. A manifest that cannot be opened gives no rows instead of an error.
std::vector<ManifestRow> ReadManifest() {
    std::ifstream in(std::string(CRVN_BMP_DATA) + "/manifest.tsv");
    std::vector<ManifestRow> rows;
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        ManifestRow row;
        if (std::getline(fields, row.file, '\t') && std::getline(fields, row.reference, '\t'))
            rows.push_back(row);
    }
    return rows;
}

std::string DataPath(const std::string& name) { return std::string(CRVN_BMP_DATA) + "/" + name; }

// 16-bit files widen 5 or 6 bits to 8, where decoders may round differently by one.
int Tolerance(const std::string& file) { return file.find("rgb16") != std::string::npos ? 1 : 0; }

// Returns the largest difference found in a single channel, so 0x84 against 0x83 gives 1. The
// index runs over got alone: want must have at least as many pixels, which the caller ensures by
// comparing width and height first.
int WorstChannelDifference(const DecodedImage& got, const DecodedImage& want) {
    int worst = 0;
    for (std::size_t i = 0; i < got.bgra.size(); ++i) {
        const int shifts = want.hasAlpha ? 32 : 24;  // alpha only where the reference has it
        for (int s = 0; s < shifts; s += 8) {
            const int d = int((got.bgra[i] >> s) & 0xFF) - int((want.bgra[i] >> s) & 0xFF);
            worst = std::max(worst, std::abs(d));
        }
    }
    return worst;
}

TEST(BmpConformance, ManifestListsGoodAndBadFiles) {
    const auto rows = ReadManifest();
    // Without rows the loops of the other two tests would pass without decoding a single file.
    ASSERT_FALSE(rows.empty()) << "no manifest at " << CRVN_BMP_DATA;
}

TEST(BmpConformance, GoodFilesMatchTheirReferencePixels) {
    for (const ManifestRow& row : ReadManifest()) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        if (row.file.rfind("good/", 0) != 0) continue;
        SCOPED_TRACE(row.file);
        const auto bytes = ReadFileBytes(DataPath(row.file));
        const auto ref = ReadFileBytes(DataPath(row.reference));
        const Result<DecodedImage> want = DecodePng(ref);
        // The ASSERTs end the whole test at the first failing file, because the comparison needs
        // two decoded images of equal size. A pixel difference is only recorded, and the next file
        // still runs.
        ASSERT_TRUE(want) << "reference: " << want.error();
        const Result<DecodedImage> got = DecodeBmp(bytes);
        ASSERT_TRUE(got) << got.error();
        ASSERT_EQ(got->width, want->width);
        ASSERT_EQ(got->height, want->height);
        EXPECT_LE(WorstChannelDifference(*got, *want), Tolerance(row.file));
    }
}

TEST(BmpConformance, BadFilesFailCleanlyOrLoad) {
    for (const ManifestRow& row : ReadManifest()) {
        if (row.file.rfind("bad/", 0) != 0) continue;
        SCOPED_TRACE(row.file);
        const auto bytes = ReadFileBytes(DataPath(row.file));
        const Result<DecodedImage> got = DecodeBmp(bytes);
        if (got) {
            // A damaged file may still decode, but then the buffer must hold exactly width times
            // height pixels.
            EXPECT_EQ(got->bgra.size(), std::size_t(got->width) * got->height);
        } else {
            EXPECT_NE(got.error(), nullptr);
        }
    }
}

}  // namespace
}  // namespace platform
