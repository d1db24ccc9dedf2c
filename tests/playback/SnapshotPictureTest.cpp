// A snapshot on the real engine of a known picture of a real recording: the BMP has the
// video's own size and the picture's pixels, as the ffmpeg command decodes and converts it.
#include "app/OrvaneDlg.h"
#include "platform/Clock.h"
#include "qnplayer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

const char* const kRecording = "../shared/testdata/dvr/ipcam_rtsp_640x480.h264";

// The first picture of the file, as 8-bit RGB rows.
QByteArray FirstPictureByFfmpeg(const QString& path)
{
    // An empty result stands for a run that did not finish within 30 s or ended with an error; the
    // test then skips rather than fails.
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                            "rgb24", "-"});
    if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0)
        return {};
    return ffmpeg.readAllStandardOutput();
}

TEST(SnapshotPicture, theFirstPicture_atTheVideosSize_withItsPixels)
{
    const QString path = QFileInfo(kRecording).absoluteFilePath();
    if (!QFileInfo::exists(path))
        GTEST_SKIP() << "the shared test recordings are missing";
    const QByteArray expected = FirstPictureByFfmpeg(path);
    if (expected.isEmpty())
        GTEST_SKIP() << "no ffmpeg command to decode the reference picture";
    // rgb24 rows carry no padding, so one picture is exactly 640 * 480 * 3 = 921600 bytes, which
    // the offsets in the comparison below rely on.
    ASSERT_EQ(expected.size(), 640 * 480 * 3);

    // The snapshot is looked for under HOME, so an empty directory there makes its BMP the one
    // file found afterwards.
    QTemporaryDir home;
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    orvane::platform::setTimeScale(0.01);
    {
        // The inner block destroys the window before the time scale and HOME are put back.
        COrvaneDlg dlg;
        ASSERT_TRUE(dlg.Create());
        dlg.OnDropFiles({path.toUtf8()});
        ASSERT_EQ(g_PlayGlobals.lPort, 100);
        dlg.OnPlayPause(); // pause, then back to the first picture
        dlg.m_sliderPos.SetPos(0);
        dlg.OnReleasedCapturePos();
        // The seek completes in the engine's own time, so wait until its last picture is the one
        // at 0 s.
        ASSERT_TRUE(QTest::qWaitFor([] {
            qn::PortStats stats;
            return qn::portStats(100, stats) && stats.lastPts == 0 && stats.presented > 0;
        }, 10000));
        QTest::qWait(100);
        QTest::mousePress(&dlg.m_wndVideo, Qt::RightButton, {}, QPoint(100, 100));
        dlg.OnStop();
    }
    orvane::platform::setTimeScale(1.0);
    qputenv("HOME", savedHome);

    const QStringList written = QDir(home.path()).entryList({"*.bmp"}, QDir::Files);
    ASSERT_EQ(written.size(), 1);
    QFile file(home.filePath(written[0]));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The two BMP headers take 14 + 40 = 54 bytes; this also keeps the read of byte 28, the low
    // byte of the bit count, in range.
    ASSERT_GT(bytes.size(), 54);
    EXPECT_EQ(bytes.left(2), "BM");
    EXPECT_EQ(bytes[28], 24) << "24 bits per pixel";
    const QImage bmp = QImage::fromData(bytes, "BMP");
    ASSERT_FALSE(bmp.isNull());
    EXPECT_EQ(bmp.size(), QSize(640, 480)) << "the video's own size, not the panel's";

    double sum = 0;
    int far = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const QRgb got = bmp.pixel(x, y);
            // Three bytes a pixel, row after row: x 2, y 1 starts at (640 + 2) * 3 = 1926.
            const auto* want = reinterpret_cast<const unsigned char*>(expected.constData()) + (y * 640 + x) * 3;
            const int d[3] = {std::abs(qRed(got) - want[0]), std::abs(qGreen(got) - want[1]),
                              std::abs(qBlue(got) - want[2])};
            for (int c : d) {
                sum += c;
                far += c > 24;
            }
        }
    EXPECT_LT(sum / (640 * 480 * 3), 3.0) << "mean colour difference";
    // At most 9216 channels may be far off. This catches local damage the mean hides: a 64 x 64
    // block wrong by 100 adds only 1.33 to the mean, but counts 12288 channels.
    EXPECT_LT(far, 640 * 480 * 3 / 100) << "channels off by more than 24";
}

} // namespace
