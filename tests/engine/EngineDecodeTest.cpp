// The engine's decoding path against the reference digests of the shared recordings
// (manifest.tsv) and against the recordings made by tests/support/make_test_media.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "EngineMedia.h"
#include "frames.h"

namespace {

const std::string kData = "../shared/testdata/";

struct Row {
    std::string file;
    long long frames = 0;
    std::string sha1;
    std::string openh264;
};

std::vector<Row> manifest()
{
    std::vector<Row> rows;
    std::ifstream in(kData + "manifest.tsv");
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::vector<std::string> cols;
        std::stringstream ss(line);
        for (std::string c; std::getline(ss, c, '\t');)
            cols.push_back(c);
        if (cols.size() < 8)
            continue;
        Row r{cols[0], cols[4].empty() ? 0 : std::stoll(cols[4]), cols[6], cols[7]};
        rows.push_back(r);
    }
    return rows;
}


class ManifestTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(kData + "manifest.tsv"))
            GTEST_SKIP() << "shared test recordings not found at " << kData;
    }
};

// Every stream of the conformance folder, each with the reference its manifest row gives:
// the decoded-picture digest, else the openh264 digest (exact left crop), else the count.
TEST_F(ManifestTest, everyConformanceStream_decodesToItsReference)
{
    std::vector<Row> rows = manifest();
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kData + "conformance")) {
        if (!entry.is_regular_file())
            continue;
        const std::string file = "conformance/" + entry.path().filename().string();
        SCOPED_TRACE(file);
        auto row = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.file == file; });
        ASSERT_NE(row, rows.end()) << "not in the manifest";
        qn::FramesDigest d = qn::digestFrames((kData + file).c_str());
        EXPECT_EQ(d.pictures, row->frames);
        const std::string& reference = row->sha1.empty() ? row->openh264 : row->sha1;
        if (!reference.empty()) {
            EXPECT_EQ(d.sha1, reference);
        }
        ++checked;
    }
    EXPECT_GE(checked, 20);
}

TEST_F(ManifestTest, unalignedLeftCrop_givesExact300x168)
{
    qn::FramesDigest d = qn::digestFrames((kData + "conformance/CVFC1_Sony_C.jsv").c_str());
    EXPECT_EQ(d.width, 300);
    EXPECT_EQ(d.height, 168);
}

TEST_F(ManifestTest, pictureCounts_ofTheRecorderFiles)
{
    for (const Row& r : manifest()) {
        if (r.file.rfind("conformance/", 0) == 0 || r.frames == 0)
            continue;
        SCOPED_TRACE(r.file);
        EXPECT_EQ(qn::digestFrames((kData + r.file).c_str()).pictures, r.frames);
    }
}

// The units of a raw stream from their start codes, with `drop` left out.
std::string withoutUnits(const std::string& bytes, std::set<std::size_t> drop, std::size_t keep)
{
    std::vector<std::size_t> starts;
    for (std::size_t at = bytes.find(std::string("\0\0\1", 3)); at != std::string::npos;
         at = bytes.find(std::string("\0\0\1", 3), at + 3))
        starts.push_back(at);
    starts.push_back(bytes.size());
    std::string out;
    for (std::size_t i = 0; i + 1 < starts.size() && i < keep; ++i)
        if (!drop.count(i))
            out += bytes.substr(starts[i], starts[i + 1] - starts[i]);
    return out;
}

// A baseline stream of three slices per picture whose first picture lacks its first slice and
// whose later pictures miss slices: FFmpeg's parser makes the pictures out of what is left.
// The reference is `ffmpeg -threads 1 -f h264 -i FILE -f rawvideo - | sha1sum` of the same cut.
TEST_F(ManifestTest, missingSlices_decodeAsFFmpegReadsThem)
{
    std::ifstream in(kData + "conformance/SVA_FM1_E.264", std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), {});
    const std::string path = testing::TempDir() + "qnengine_missing_slices.264";
    std::ofstream(path, std::ios::binary) << withoutUnits(whole, {2, 9, 14, 19}, 23);
    qn::FramesDigest d = qn::digestFrames(path.c_str());
    EXPECT_EQ(d.pictures, 7);
    EXPECT_EQ(d.sha1, "abbb0a768150f04023ea660cf5c1ca7caf49c403");
    std::remove(path.c_str());
}

TEST(MadeMedia, vendorHeaderInFront_decodesLikeTheBareStream)
{
    qn::FramesDigest bare = qn::digestFrames(media("rate10.264").c_str());
    qn::FramesDigest wrapped = qn::digestFrames(media("vendor.264").c_str());
    EXPECT_EQ(bare.pictures, 30);
    EXPECT_EQ(wrapped.pictures, bare.pictures);
    EXPECT_EQ(wrapped.sha1, bare.sha1);
}

// FFmpeg's probe takes the head for raw H.263; the H.264 stream behind it is what opens.
TEST(MadeMedia, headLikeH263_opensAsTheH264BehindIt)
{
    qn::FramesDigest bare = qn::digestFrames(media("rate10.264").c_str());
    qn::FramesDigest wrapped = qn::digestFrames(media("h263like.264").c_str());
    EXPECT_EQ(wrapped.pictures, bare.pictures);
    EXPECT_EQ(wrapped.sha1, bare.sha1);
}

TEST(MadeMedia, everyContainerKind_decodesAllPictures)
{
    struct Case {
        const char* name;
        long long pictures;
    } cases[] = {{"aac.mp4", 100}, {"alaw.mov", 50}, {"clip.ts", 50}, {"clip.dat", 50}, {"clip.265", 25},
                 {"long.264", 250}, {"odd90.264", 25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qn::digestFrames(media(c.name).c_str()).pictures, c.pictures);
    }
    long long cut = qn::digestFrames(media("truncated.264").c_str()).pictures;
    EXPECT_GT(cut, 100);
    EXPECT_LT(cut, 250);
}

} // namespace
