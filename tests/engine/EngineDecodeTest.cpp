// The engine's decoding path against the reference digests of the shared recordings
// (manifest.tsv) and against the recordings made by tools/make-media.sh.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

std::string media(const char* name)
{
    const char* dir = std::getenv("ORVANE_BUILD_DIR");
    return std::string(dir ? dir : "build") + "/media/" + name;
}

class ManifestTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(kData + "manifest.tsv"))
            GTEST_SKIP() << "shared test recordings not found at " << kData;
    }
};

TEST_F(ManifestTest, framesDigest_matchesReference_forEveryConformanceStream)
{
    int checked = 0;
    for (const Row& r : manifest()) {
        if (r.file.rfind("conformance/", 0) != 0 || r.sha1.empty())
            continue;
        SCOPED_TRACE(r.file);
        qn::FramesDigest d = qn::digestFrames((kData + r.file).c_str());
        EXPECT_EQ(d.sha1, r.sha1);
        EXPECT_EQ(d.pictures, r.frames);
        ++checked;
    }
    EXPECT_GE(checked, 16);
}

TEST_F(ManifestTest, unalignedLeftCrop_givesExact300x168)
{
    for (const Row& r : manifest())
        if (r.file == "conformance/CVFC1_Sony_C.jsv") {
            qn::FramesDigest d = qn::digestFrames((kData + r.file).c_str());
            EXPECT_EQ(d.width, 300);
            EXPECT_EQ(d.height, 168);
            EXPECT_EQ(d.sha1, r.openh264);
            return;
        }
    FAIL() << "CVFC1_Sony_C.jsv missing from the manifest";
}

TEST_F(ManifestTest, pictureCounts_ofStreamsWithoutDigest)
{
    for (const Row& r : manifest()) {
        if (!r.sha1.empty() || r.frames == 0 || r.file.rfind("bad/", 0) == 0)
            continue;
        SCOPED_TRACE(r.file);  // IDR_LOST, CVFC1 and the three recorder files
        EXPECT_EQ(qn::digestFrames((kData + r.file).c_str()).pictures, r.frames);
    }
}

TEST(MadeMedia, vendorHeaderInFront_decodesLikeTheBareStream)
{
    qn::FramesDigest bare = qn::digestFrames(media("rate10.264").c_str());
    qn::FramesDigest wrapped = qn::digestFrames(media("vendor.264").c_str());
    EXPECT_EQ(bare.pictures, 30);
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
