// The review window's range on a real X server with real input (xdotool): a range dragged
// with the right button on ch01's lane, a region drawn with Shift on the video, the search
// over both of ch01's files, its marks in the lane, N playing from the next hit; then a range
// over both lanes exported with its progress bar in sight. The screen is kept as
// review_motion.png and review_export.png in the build's tests folder.
#include "CatalogueTime.h"
#include "review/ChannelGrid.h"
#include "review/ChannelView.h"
#include "review/RangeExport.h"
#include "review/ReviewMotion.h"
#include "review/ReviewWindow.h"
#include "review/TimeLine.h"

#include "ScratchSuite.h"
#include "VendorClip.h"
#include "catalogue/Catalogue.h"
#include "qnevidence.h"

#include <QGuiApplication>
#include <QProcess>
#include <QProgressBar>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
namespace cat = orvane::catalogue;

namespace {

void xdotool(const QStringList& args)
{
    ASSERT_EQ(QProcess::execute("xdotool", args), 0) << args.join(' ').toStdString();
}

QStringList to(const QPoint& p)
{
    return {"mousemove", QString::number(p.x()), QString::number(p.y())};
}

QImage screen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

void save(const QImage& shot, const char* name)
{
    shot.save(qEnvironmentVariable("ORVANE_BUILD_DIR") + "/tests/" + name);
}

class ReviewRangeScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tmp = orvane::testing::makeScratchFolder("orvane-range-screen");
        ASSERT_FALSE(tmp.empty());
        // The motion recording (events in the region at 4.5-9 s and 13-17 s) twice on ch01,
        // 20 s apart, once on ch02.
        const std::string clip = qEnvironmentVariable("ORVANE_BUILD_DIR").toStdString() + "/media/motion_k2.264";
        ASSERT_TRUE(fs::exists(clip)) << clip;
        const std::string dir = tmp + "/motion";
        fs::create_directories(dir + "/ch01");
        fs::create_directories(dir + "/ch02");
        ASSERT_TRUE(orvane::testing::wrapInVendorHeaders(clip, dir + "/ch01/ch01_1000.264", at("2024-05-01 10:00:00"), 25, true));
        ASSERT_TRUE(orvane::testing::wrapInVendorHeaders(clip, dir + "/ch01/ch01_1001.264", at("2024-05-01 10:01:00"), 25, true));
        ASSERT_TRUE(orvane::testing::wrapInVendorHeaders(clip, dir + "/ch02/ch02_1000.264", at("2024-05-01 10:00:00"), 25, true));
        window = std::make_unique<ReviewWindow>(QString::fromStdString(dir), QString::fromStdString(tmp + "/catalogue.sqlite"));
        window->move(0, 0);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->indexing(); }, 30000));
        window->timeLine()->setView(at("2024-05-01 09:59:55"), 80000);
        // The lanes of both channels are laid out before the pointer aims at them.
        TimeLine* line = window->timeLine();
        ASSERT_TRUE(QTest::qWaitFor([&] { return line->height() >= line->sizeHint().height(); }, 5000));
        QTest::qWait(100);
    }
    void TearDown() override
    {
        window.reset();
        fs::remove_all(tmp);
    }

    // A point of the time line's lane at a moment, on the screen.
    QPoint lane(int index, const char* moment) const
    {
        TimeLine* line = window->timeLine();
        return line->mapToGlobal(QPoint(line->xOf(at(moment)), line->laneTop(index) + TimeLine::kLaneHeight / 2));
    }

    std::string tmp;
    std::unique_ptr<ReviewWindow> window;
};

TEST_F(ReviewRangeScreenTest, regionAndRangeByHand_searchMarksTheLane_NPlaysTheHit_andTheExportShowsItsProgress)
{
    TimeLine* line = window->timeLine();
    ReviewMotion* motion = window->motion();
    bool searched = false;
    motion->onFinished = [&] { searched = true; };

    // ch01 plays from 10:00:02; a range from 10:00:03 to the view's end (10:01:15) on its lane.
    xdotool(to(lane(0, "2024-05-01 10:00:02")) << "click" << "1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->grid()->view(window->grid()->viewOf("ch01"))->FrameCount() > 0; }, 5000));
    EXPECT_EQ(window->playingChannel(), "ch01");
    window->grid()->setLayoutSize(1);  // ch01's view alone, as large as the window gives it
    xdotool(to(lane(0, "2024-05-01 10:00:03")) << "mousedown" << "3" << to(lane(0, "2024-05-01 10:00:40"))
                                               << to(lane(0, "2024-05-01 10:01:11")) << "mouseup" << "3");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !line->selection().empty(); }, 5000));
    EXPECT_EQ(line->selection().channels, QStringList{"ch01"});

    // The region x 20..170, y 40..190 of the 320 x 240 picture, shown whole in the video.
    QWidget* video = window->grid()->view(window->grid()->viewOf("ch01"));
    const double scale = std::min(video->width() / 320.0, video->height() / 240.0);
    const QPointF origin((video->width() - 320 * scale) / 2, (video->height() - 240 * scale) / 2);
    const QPoint a = video->mapToGlobal((origin + QPointF(20, 40) * scale).toPoint());
    const QPoint b = video->mapToGlobal((origin + QPointF(170, 190) * scale).toPoint());
    xdotool(to(a) << "keydown" << "shift" << "mousedown" << "1" << to((a + b) / 2) << to(b) << "mouseup" << "1"
                  << "keyup" << "shift");
    ASSERT_TRUE(QTest::qWaitFor([&] { return searched; }, 60000)) << motion->status().toStdString();
    ASSERT_EQ(motion->hits().size(), 3u) << motion->status().toStdString() << " in "
                                          << cat::formatTime(line->selection().fromMs) << " - "
                                          << cat::formatTime(line->selection().toMs);
    EXPECT_NEAR(static_cast<double>(motion->hits()[2].fromMs), at("2024-05-01 10:01:04.5"), 700);
    // Each hit's mark, in ch01's lane on the screen, once the lane is drawn again.
    const auto markAt = [&](const ReviewMotion::Hit& hit) {
        return line->mapToGlobal(QPoint(line->xOf((hit.fromMs + hit.toMs) / 2), line->laneTop(0) + 4));
    };
    QImage marked;
    (void)QTest::qWaitFor([&] {
        marked = screen();
        for (const ReviewMotion::Hit& hit : motion->hits())
            if (marked.pixelColor(markAt(hit)) != QColor(0, 230, 255))
                return false;
        return true;
    }, 10000);
    save(marked, "review_motion.png");
    for (const ReviewMotion::Hit& hit : motion->hits())
        EXPECT_EQ(marked.pixelColor(markAt(hit)), QColor(0, 230, 255)) << cat::formatTime(hit.fromMs);

    // N: ch01 plays from the next hit after the picture on screen.
    window->activateWindow();
    const std::int64_t now = line->cursor();
    const auto next = std::find_if(motion->hits().begin(), motion->hits().end(),
                                   [&](const ReviewMotion::Hit& h) { return h.fromMs > now; });
    ASSERT_NE(next, motion->hits().end());
    xdotool({"key", "n"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(line->cursor() - next->fromMs) < 1500; }, 5000))
        << cat::formatTime(line->cursor()) << " for a hit at " << cat::formatTime(next->fromMs);
    EXPECT_EQ(window->playingChannel(), "ch01");

    // Both lanes from 10:00:00 to 10:01:15, by hand; exported through the function the
    // folder chooser calls, the progress bar in sight while it runs.
    xdotool(to(lane(0, "2024-05-01 10:00:00")) << "mousedown" << "3" << to(lane(1, "2024-05-01 10:00:30"))
                                               << to(lane(1, "2024-05-01 10:01:15")) << "mouseup" << "3");
    ASSERT_TRUE(QTest::qWaitFor([&] { return line->selection().channels.size() == 2; }, 5000));
    const std::string out = tmp + "/out";
    fs::create_directories(out);
    bool exported = false, ok = false;
    window->rangeExport()->onFinished = [&](bool result) { exported = true, ok = result; };
    ASSERT_TRUE(window->rangeExport()->exportTo(QString::fromStdString(out)));
    auto* bar = window->rangeExport()->findChild<QProgressBar*>();
    ASSERT_TRUE(bar);
    ASSERT_TRUE(QTest::qWaitFor([&] { return exported || bar->value() > 0; }, 30000));
    EXPECT_TRUE(bar->isVisible());
    save(screen(), "review_export.png");
    ASSERT_TRUE(QTest::qWaitFor([&] { return exported; }, 60000));
    EXPECT_TRUE(ok) << window->rangeExport()->status().toStdString();
    for (const QString& file : window->rangeExport()->written()) {
        std::vector<std::string> report;
        EXPECT_TRUE(qn::verifyExport(file.toUtf8().constData(), report)) << file.toStdString();
    }
    EXPECT_EQ(window->rangeExport()->written().size(), 2);
}

} // namespace
