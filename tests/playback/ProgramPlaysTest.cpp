// The real program on a real X server, started as `orvane FILE`: the recording plays in the
// video panel and its path is the title.
#include "app/OrvaneDlg.h"
#include "res/Resources.h"
#include "res/SkinLayout.h"
#include "res/resource.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const char* const kRecording = "../shared/testdata/dvr/ipcam_rtsp_640x480.h264";

class ProgramWithFile : public ::testing::Test {
protected:
    void TearDown() override
    {
        program.kill();
        program.waitForFinished(5000);
    }

    QImage Grab() const
    {
        return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
            QImage::Format_RGB32);
    }
    // The part of a screen shot that shows the given rectangle of the player.
    QImage Part(const QImage& shot, const skin::Rect& rc) const
    {
        return shot.copy(origin.x() + rc.x, origin.y() + rc.y, rc.w, rc.h);
    }
    // Pixels of `a` that differ from the same pixel of `b`, as a fraction.
    // Pixels of `a` with the given colour.
    static int Count(const QImage& a, QRgb colour)
    {
        int count = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                count += (a.pixel(x, y) & 0xFFFFFF) == colour;
        return count;
    }
    static double Differing(const QImage& a, const QImage& b)
    {
        int differ = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                differ += (a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF);
        return double(differ) / (a.width() * a.height());
    }

    QProcess program;
    QPoint origin;
};

TEST_F(ProgramWithFile, showsTheRecordingPlaying_andItsPathAsTitle)
{
    if (!QFileInfo::exists(kRecording))
        GTEST_SKIP() << "the shared test recordings are missing";
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    origin = QPoint(avail.x() + (avail.width() - skin::kPlayerWidth) / 2,
                    avail.y() + (avail.height() - skin::kPlayerHeight) / 2);

    // A relative path, as a shell passes it; the program makes it absolute.
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(qEnvironmentVariable("ORVANE_BUILD_DIR") + "/bin/orvane", {kRecording});
    ASSERT_TRUE(program.waitForStarted(10000));

    const QImage skinFace = res::loadBitmap(IDB_SKIN_NORMAL).convertToFormat(QImage::Format_RGB32);
    const QImage skinPanel = skinFace.copy(skin::kVideoPanel.x, skin::kVideoPanel.y,
                                           skin::kVideoPanel.w, skin::kVideoPanel.h);
    QImage first;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        first = Grab();
        const QImage panel = Part(first, skin::kVideoPanel);
        return Count(panel, 0) < panel.width() * panel.height() / 2;
    }, 20000)) << "no picture in the video panel";
    QTest::qWait(500);
    const QImage second = Grab();
    second.save(qEnvironmentVariable("ORVANE_BUILD_DIR") + "/tests/program_plays.png");

    EXPECT_GT(Differing(Part(second, skin::kVideoPanel), skinPanel), 0.9)
        << "the video field shows the skin, not the recording";
    EXPECT_GT(Differing(Part(first, skin::kVideoPanel), Part(second, skin::kVideoPanel)), 0.01)
        << "the picture does not move";

    // The title: the path, made absolute, drawn in the title colour.
    const QByteArray path = QFileInfo(kRecording).absoluteFilePath().toUtf8();
    const skin::Rect& box = skin::kAreas[14];
    const int skinTitlePixels =
        Count(skinFace.copy(box.x, box.y, box.w, box.h), kTitleTextColor);
    EXPECT_GT(Count(Part(second, box), kTitleTextColor), skinTitlePixels + 200)
        << "no title text for " << TitleText(path.constData());
}

} // namespace
