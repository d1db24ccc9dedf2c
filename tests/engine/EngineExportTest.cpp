// Exports into standard containers, checked with the ffmpeg command: the same pictures as the
// engine decodes from the recording, its duration, its sound and its recorded start.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ShellCommand.h"
#include "EngineMedia.h"
#include "frames.h"
#include "qnevidence.h"
#include "qnmedia.h"
#include "qnplay.h"
#include "qnplayer.h"
#include "sha1.h"

namespace {

const std::string kData = "../shared/testdata/";
constexpr int kPort = 7;


using orvane::testing::output;
using orvane::testing::probe;

// The SHA-1 of every picture the ffmpeg command decodes from the file (one decoding thread, so
// that concealed damage comes out the same each time), in its own pixel format, unconverted.
std::vector<std::string> ffmpegPictures(const std::string& path)
{
    int width = 0, height = 0;
    if (std::sscanf(probe(path, "stream=width,height", "v").c_str(), "%d,%d", &width, &height) != 2)
        return {};
    const std::size_t frame = static_cast<std::size_t>(width) * height * 3 / 2;
    std::vector<std::string> digests;
    orvane::testing::run("ffmpeg -nostdin -loglevel quiet -threads 1 -i '" + path + "' -fps_mode passthrough -f rawvideo -", frame,
                         [&](const char* bytes, std::size_t n) {
                             if (n != frame)
                                 return;
                             qn::Sha1 sha;
                             sha.update(bytes, frame);
                             digests.push_back(sha.hex());
                         });
    return digests;
}

std::vector<std::string> enginePictures(const std::string& path)
{
    std::vector<std::string> digests;
    qn::decodePictures(path.c_str(), [&](const qn::Picture& p) { digests.push_back(qn::pictureSha1(p)); });
    return digests;
}

double engineDuration(const std::string& path)
{
    if (QN_PLAY_OpenFile(kPort, path.c_str()) <= 0)
        return -1;
    const double seconds = qn::durationSeconds(kPort);
    QN_PLAY_CloseFile(kPort);
    return seconds;
}

class EngineExport : public testing::Test {
protected:
    void SetUp() override
    {
        if (output("ffmpeg -version >/dev/null 2>&1 && ffprobe -version >/dev/null 2>&1 && echo ok") != "ok")
            GTEST_SKIP() << "the ffmpeg command is not installed";
    }
    void TearDown() override
    {
        for (const std::string& file : written)
            std::remove(file.c_str());
    }
    std::string out(const std::string& name)
    {
        // Of this process: another run of the suite (another build tree) may be at work.
        written.push_back(testing::TempDir() + "qnengine_export_" + std::to_string(::getpid()) + "_" + name);
        std::remove(written.back().c_str());
        return written.back();
    }
    std::vector<std::string> written;
};

struct ConvertCase {
    const char* file;
    const char* ext;
    const char* sound;    // the codec ffprobe names; empty: none
    const char* created;  // the creation time; empty: none
};

void PrintTo(const ConvertCase& c, std::ostream* os) { *os << c.file << " ." << c.ext; }

class EngineConvert : public EngineExport, public testing::WithParamInterface<ConvertCase> {};

TEST_P(EngineConvert, givesTheEnginesPicturesDurationSoundAndRecordedStart)
{
    const ConvertCase& c = GetParam();
    const std::string in = kData + "dvr/" + c.file;
    if (!std::filesystem::exists(in))
        GTEST_SKIP() << "shared test recordings not found";
    const std::string file = out(std::string("convert.") + c.ext);
    std::string error;
    ASSERT_TRUE(qn::exportRecording(in.c_str(), file.c_str(), 0, -1, error)) << error;
    const std::vector<std::string> engine = enginePictures(in);
    const std::vector<std::string> pictures = ffmpegPictures(file);
    ASSERT_EQ(pictures.size(), engine.size());
    EXPECT_TRUE(pictures == engine);
    EXPECT_EQ(probe(file, "stream=codec_name", "v"), "h264");
    EXPECT_EQ(probe(file, "stream=codec_name", "a"), c.sound);
    EXPECT_NEAR(std::stod(probe(file, "format=duration")), engineDuration(in), 0.002);
    EXPECT_EQ(probe(file, "format_tags=creation_time"), c.created);
}

INSTANTIATE_TEST_SUITE_P(
    DvrRecordings, EngineConvert,
    testing::Values(ConvertCase{"xm_nvr_sub_640x360.h264", "mkv", "pcm_alaw", "2020-08-06T09:26:34.000000Z"},
                    ConvertCase{"xm_nvr_sub_640x360.h264", "mp4", "aac", "2020-08-06T09:26:34.000000Z"},
                    ConvertCase{"ipcam_rtsp_640x480.h264", "mkv", "", ""},
                    ConvertCase{"ipcam_rtsp_640x480.h264", "mp4", "", ""},
                    ConvertCase{"ipcam_rtsp_2592x1920_high.h264", "mkv", "", ""},
                    ConvertCase{"ipcam_rtsp_2592x1920_high.h264", "mp4", "", ""}));

TEST_F(EngineExport, theRecordersClock_readsBackFromTheExport)
{
    const std::string in = kData + "dvr/xm_nvr_sub_640x360.h264";
    if (!std::filesystem::exists(in))
        GTEST_SKIP() << "shared test recordings not found";
    const std::string file = out("clock.mkv");
    std::string error;
    ASSERT_TRUE(qn::exportRecording(in.c_str(), file.c_str(), 0, -1, error)) << error;
    ASSERT_GT(QN_PLAY_OpenFile(kPort, file.c_str()), 0);
    std::int64_t ms = 0;
    EXPECT_TRUE(qn::recordedTime(kPort, 0, ms));
    using namespace std::chrono;
    EXPECT_EQ(ms, duration_cast<milliseconds>((sys_days{2020y / 8 / 6} + 9h + 26min + 34s).time_since_epoch()).count());
    QN_PLAY_CloseFile(kPort);
}

struct CutCase {
    const char* file;        // shared when it holds a '/', else made
    double from, to;         // seconds; to < 0: the end
    int firstPicture;        // the keyframe at or before `from`
    double keyframeTime;
    const char* created;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.file << " " << c.from << ".." << c.to; }

class EngineCut : public EngineExport, public testing::WithParamInterface<CutCase> {};

// A part starts on the keyframe at or before its start and runs to its end: it holds the
// pictures from that keyframe on, in order, and its length is within a GOP of the asked one.
TEST_P(EngineCut, startsOnTheKeyframeBefore_andHoldsThePicturesFromThere)
{
    const CutCase& c = GetParam();
    const bool shared = std::string(c.file).find('/') != std::string::npos;
    const std::string in = shared ? kData + c.file : media(c.file);
    if (!std::filesystem::exists(in))
        GTEST_SKIP() << "shared test recordings not found";
    const std::string file = out("cut.mkv");
    std::string error;
    ASSERT_TRUE(qn::exportRecording(in.c_str(), file.c_str(), c.from, c.to, error)) << error;
    const std::vector<std::string> all = enginePictures(in);
    const std::vector<std::string> part = ffmpegPictures(file);
    ASSERT_FALSE(part.empty());
    ASSERT_LE(c.firstPicture + part.size(), all.size());
    for (std::size_t k = 0; k < part.size(); ++k)
        ASSERT_EQ(part[k], all[c.firstPicture + k]) << k;
    const double end = c.to < 0 ? engineDuration(in) : c.to;
    EXPECT_NEAR(std::stod(probe(file, "format=duration")), end - c.keyframeTime, 0.05);
    EXPECT_EQ(probe(file, "format_tags=creation_time"), c.created);
}

INSTANTIATE_TEST_SUITE_P(
    Parts, EngineCut,
    testing::Values(
        // Keyframes at 0, 1.98, 4.0 and 5.96 s of the recorder's sound; the one of 5.96 s
        // carries 09:26:40.
        CutCase{"dvr/xm_nvr_sub_640x360.h264", 6.5, 10.5, 75, 5.9625, "2020-08-06T09:26:40.000000Z"},
        CutCase{"long.264", 3.5, 7.2, 75, 3.0, ""},   // counted pictures at 25 fps, a keyframe each second
        CutCase{"long.264", 9.97, -1, 225, 9.0, ""},  // from within its last picture
        CutCase{"clock.mp4", 1.5, -1, 25, 1.0, "2021-03-04T05:06:08.000000Z"}));

// Raw streams whose pictures come in another order than they are shown: each picture gets its
// time in display order, a frame apart.
TEST_F(EngineExport, reorderedRawStreams_areTimedInDisplayOrder)
{
    for (const std::string& in : {kData + "conformance/bframes_cabac_novui.264", media("clip.265")}) {
        SCOPED_TRACE(in);
        if (!std::filesystem::exists(in))
            continue;
        const std::string file = out("reordered.mkv");
        std::string error;
        ASSERT_TRUE(qn::exportRecording(in.c_str(), file.c_str(), 0, -1, error)) << error;
        const std::vector<std::string> engine = enginePictures(in);
        EXPECT_TRUE(ffmpegPictures(file) == engine);
        std::string listed = probe(file, "frame=pts_time", "v");
        std::replace(listed.begin(), listed.end(), ',', ' ');
        std::istringstream times(listed);
        std::vector<double> shown;
        for (double t; times >> t;)
            shown.push_back(t);
        ASSERT_EQ(shown.size(), engine.size());
        for (std::size_t i = 0; i < shown.size(); ++i)
            EXPECT_NEAR(shown[i], static_cast<double>(i) / 25, 0.001) << i;
    }
}

// Every conformance stream, also those whose later I pictures are not IDR and the field-coded
// ones: the second half exported decodes, with the ffmpeg command too.
TEST_F(EngineExport, theSecondHalfOfEveryConformanceStream_decodes)
{
    if (!std::filesystem::exists(kData + "conformance"))
        GTEST_SKIP() << kData << " is missing";
    for (const auto& entry : std::filesystem::directory_iterator(kData + "conformance")) {
        if (!entry.is_regular_file())
            continue;
        const std::string in = entry.path().string();
        SCOPED_TRACE(in);
        ASSERT_EQ(QN_PLAY_OpenFile(kPort, in.c_str()), 1);
        const double duration = qn::durationSeconds(kPort);
        QN_PLAY_CloseFile(kPort);
        const std::string cut = out("half_" + entry.path().filename().string() + ".mkv");
        std::string error;
        ASSERT_TRUE(qn::exportRecording(in.c_str(), cut.c_str(), duration / 2, -1, error)) << error;
        EXPECT_GT(qn::decodePictures(cut.c_str(), [](const qn::Picture&) {}), 0);
        EXPECT_FALSE(ffmpegPictures(cut).empty());
    }
}

// A damaged file exports exactly when the player opens it.
TEST_F(EngineExport, whatThePlayerOpens_isWhatExports)
{
    if (!std::filesystem::exists(kData + "bad"))
        GTEST_SKIP() << kData << " is missing";
    for (const auto& entry : std::filesystem::directory_iterator(kData + "bad")) {
        const std::string in = entry.path().string();
        SCOPED_TRACE(in);
        const bool opens = QN_PLAY_OpenFile(kPort, in.c_str()) == 1;
        QN_PLAY_CloseFile(kPort);
        std::string error;
        EXPECT_EQ(qn::exportRecording(in.c_str(), out("bad.mkv").c_str(), 0, -1, error), opens) << error;
    }
}

TEST_F(EngineExport, failures_sayWhy_andLeaveNothingBehind)
{
    const std::string keep = out("existing.mkv");
    std::ofstream(keep) << "someone's file";
    struct Case {
        std::string in, out;
        double from, to;
        const char* why;
    } cases[] = {{media("long.264"), out("x.avi"), 0, -1, "must end in .mkv or .mp4"},
                 {"/nonexistent.264", keep, 0, -1, "cannot open"},
                 {media("long.264"), keep, 30, -1, "no picture in that part"},
                 {media("long.264"), keep, 10, -1, "no picture in that part"},  // its last picture's end
                 {media("long.264"), keep, 5, 2, "the part is empty"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in + " -> " + c.out);
        std::string error;
        const bool ok = qn::exportRecording(c.in.c_str(), c.out.c_str(), c.from, c.to, error);
        EXPECT_FALSE(ok);
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        EXPECT_FALSE(std::filesystem::exists(c.out + ".part"));
    }
    std::ifstream kept(keep);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), "someone's file");
}

// The pictures of an export or recording, as the engine decodes them.
std::string picturesOf(const std::string& path)
{
    std::string all;
    for (const std::string& picture : enginePictures(path))
        all += picture;
    return all;
}

std::string bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Nothing of the user's is written over: an output that is an input under any name, or a
// folder, is refused before anything is read, and the temporary file never has a name that
// may be someone's.
TEST_F(EngineExport, outputs_neverLandOnAnInput_orAnotherFile)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(testing::TempDir()) / "qnengine_output_safety";
    fs::remove_all(dir);
    fs::create_directories(dir / "folder.mkv");
    const std::string recording = (dir / "rec.h264").string();
    fs::copy_file(media("long.264"), recording);
    std::string error;
    ASSERT_TRUE(qn::exportRecording(recording.c_str(), (dir / "b.mkv").c_str(), 0, -1, error)) << error;
    fs::create_hard_link(dir / "b.mkv", dir / "b-link.mkv");
    fs::create_symlink(dir / "b.mkv", dir / "b-symlink.mkv");
    const std::string exported = bytesOf((dir / "b.mkv").string());
    struct Case {
        std::string in, out;
        const char* why;
    } refused[] = {
        {(dir / "b.mkv").string(), (dir / "." / "b.mkv").string(), "is the input"},
        {(dir / "b.mkv").string(), (dir / "b-link.mkv").string(), "is the input"},
        {(dir / "b-symlink.mkv").string(), (dir / "b.mkv").string(), "is the input"},
        {"/nonexistent.264", (dir / "folder.mkv").string(), "is a folder"},
        {recording, (dir / "no-such-folder" / "x.mkv").string(), "does not exist"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.in + " -> " + c.out);
        EXPECT_FALSE(qn::exportRecording(c.in.c_str(), c.out.c_str(), 0, -1, error));
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
    EXPECT_EQ(bytesOf((dir / "b.mkv").string()), exported);

    // An input named like the old temporary file of the output, and an unrelated file of that
    // name, stay as they were.
    const std::string partInput = (dir / "big.mkv.part").string();
    fs::copy_file(media("long.264"), partInput);
    ASSERT_TRUE(qn::exportRecording(partInput.c_str(), (dir / "big.mkv").c_str(), 0, -1, error)) << error;
    EXPECT_EQ(bytesOf(partInput), bytesOf(media("long.264")));
    EXPECT_EQ(picturesOf((dir / "big.mkv").string()), picturesOf(recording));

    // Without replacing, an existing output is kept and the export says so.
    qn::ExportOptions keep;
    keep.replace = false;
    EXPECT_FALSE(qn::exportRecording(media("rate10.264").c_str(), (dir / "b.mkv").c_str(), 0, -1, error, keep));
    EXPECT_NE(error.find("exists"), std::string::npos) << error;
    EXPECT_EQ(bytesOf((dir / "b.mkv").string()), exported);

    // No temporary file is left behind by any of it.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        if (entry.path() != partInput) {
            EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();
        }
}

// Two exports to one name at once: the output is whole, one of the two; without replacing,
// exactly one of them writes it.
TEST_F(EngineExport, twoWritersToOneName_leaveOneWholeOutput)
{
    const std::string inputs[] = {media("long.264"), media("rate10.264")};
    const std::string expected[] = {picturesOf(inputs[0]), picturesOf(inputs[1])};
    for (const bool replace : {true, false}) {
        SCOPED_TRACE(replace ? "replacing" : "not replacing");
        const std::string target = out("race.mkv");
        qn::ExportOptions options;
        options.replace = replace;
        bool ok[2] = {};
        std::string errors[2];
        std::thread other([&] { ok[1] = qn::exportRecording(inputs[1].c_str(), target.c_str(), 0, -1, errors[1], options); });
        ok[0] = qn::exportRecording(inputs[0].c_str(), target.c_str(), 0, -1, errors[0], options);
        other.join();
        const std::string result = picturesOf(target);
        EXPECT_TRUE(result == expected[0] || result == expected[1]);
        if (replace) {
            EXPECT_TRUE(ok[0] && ok[1]) << errors[0] << errors[1];
        } else {
            EXPECT_NE(ok[0], ok[1]) << errors[0] << errors[1];
            EXPECT_EQ(result, expected[ok[0] ? 0 : 1]);
            EXPECT_NE((errors[0] + errors[1]).find("exists"), std::string::npos);
        }
    }
}

} // namespace
