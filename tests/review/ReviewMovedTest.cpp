// The review window over an archive of four channels with boxes moving at known times
// (MotionArchive.h), offscreen. The gallery of what moved: each movement listed once, its
// picture and a click on it both at its moment, the box where it was then; with a region
// drawn, the search's hits instead. The range exported as a summary.
#include "CatalogueTime.h"
#include "GridViews.h"
#include "MotionArchive.h"
#include "ScratchSuite.h"
#include "catalogue/Catalogue.h"
#include "review/ChannelGrid.h"
#include "review/EventGallery.h"
#include "review/RangeExport.h"
#include "review/ReviewMotion.h"
#include "review/ReviewWindow.h"

#include "qnevidence.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace cat = orvane::catalogue;
using orvane::testing::ArchiveChannel;
using orvane::testing::Movement;

namespace {

const ArchiveChannel& channelNamed(const QString& name)
{
    for (const ArchiveChannel& c : orvane::testing::motionArchiveChannels())
        if (name == QLatin1String(c.name))
            return c;
    throw std::runtime_error("no such channel");
}

// The known movement of the channel that the span overlaps, else null.
const Movement* knownIn(const QString& channel, std::int64_t fromMs, std::int64_t toMs, std::int64_t startMs)
{
    for (const Movement& m : channelNamed(channel).movements)
        if (fromMs < startMs + static_cast<std::int64_t>(m.to * 1000) && startMs + static_cast<std::int64_t>(m.from * 1000) < toMs)
            return &m;
    return nullptr;
}

// Whether the 30 x 30 white box stands where the archive drew it at `seconds` (from the
// archive's start) in `picture`, of any size of the archive's 320 x 180 shape: the middle of
// the box is white, which no bar of the scene under it is.
bool boxAt(const QImage& picture, const Movement& m, double seconds)
{
    const double t = (seconds - m.from) / (m.to - m.from);
    const double x = m.inside ? 60 + t * 90 : 270, y = m.inside ? 60 : t * 140;
    const double scale = picture.width() / 320.0;
    const int cx = static_cast<int>((x + 15) * scale), cy = static_cast<int>((y + 15) * scale);
    int darkest = 255;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const QColor c = picture.pixelColor(cx + dx, cy + dy);
            darkest = std::min({darkest, c.red(), c.green(), c.blue()});
        }
    return darkest > 200;
}

class ReviewMovedTest : public orvane::testing::ScratchSuite {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(ScratchSuite::SetUpTestSuite());
        s_dir = s_tmp + "/archive";
        ASSERT_TRUE(orvane::testing::makeMotionArchive(s_dir));
        cat::Catalogue catalogue(s_tmp + "/catalogue.sqlite");
        catalogue.indexer().index(s_dir);
        catalogue.motion().index(s_dir);
    }

    void SetUp() override
    {
        window = std::make_unique<ReviewWindow>(QString::fromStdString(s_dir), QString::fromStdString(s_tmp + "/catalogue.sqlite"));
        window->resize(1400, 900);
        window->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->indexing(); }, 30000));
        window->grid()->setLayoutSize(4);
    }
    void TearDown() override { window.reset(); }

    // Waits for the gallery to be filled with `n` events.
    void waitFor(std::size_t n, int ms = 60000)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->gallery()->events().size() == n; }, ms))
            << window->gallery()->events().size() << " events";
    }

    static inline std::string s_dir;
    std::unique_ptr<ReviewWindow> window;
};

TEST_F(ReviewMovedTest, everyMovementOnce_itsPictureAtItsMoment_andAClickPutsEveryViewThere)
{
    const std::int64_t start = at("2024-05-17 10:00:00");
    std::size_t known = 0;
    for (const ArchiveChannel& c : orvane::testing::motionArchiveChannels())
        known += c.movements.size();
    ASSERT_NO_FATAL_FAILURE(waitFor(known));
    EventGallery* gallery = window->gallery();
    const std::vector<EventGallery::Event> events = gallery->events();
    ASSERT_TRUE(std::is_sorted(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.fromMs < b.fromMs; }));

    // Each known movement is the one event over it.
    for (const ArchiveChannel& c : orvane::testing::motionArchiveChannels())
        for (const Movement& m : c.movements) {
            const auto n = std::count_if(events.begin(), events.end(), [&](const EventGallery::Event& e) {
                return e.channel == QLatin1String(c.name) && knownIn(e.channel, e.fromMs, e.toMs, start) == &m;
            });
            EXPECT_EQ(n, 1) << c.name << " " << m.from << "-" << m.to;
        }

    QListWidget* list = gallery->list();
    ASSERT_EQ(list->count(), static_cast<int>(events.size()));
    for (int row = 0; row < list->count(); ++row) {
        const EventGallery::Event& e = events[row];
        const Movement* m = knownIn(e.channel, e.fromMs, e.toMs, start);
        ASSERT_NE(m, nullptr);
        const double seconds = static_cast<double>(e.atMs - start) / 1000;
        EXPECT_TRUE(seconds >= m->from && seconds <= m->to) << e.channel.toStdString() << " at " << seconds;
        EXPECT_EQ(e.recorderMs, e.atMs);  // no offset set
        EXPECT_TRUE(list->item(row)->text().contains(e.channel));
        EXPECT_TRUE(list->item(row)->text().contains(QString::fromStdString(cat::formatTime(e.recorderMs).substr(11, 8))));

        // Its picture, made once it is in sight: the box where it was at the event's moment.
        list->scrollToItem(list->item(row));
        ASSERT_TRUE(QTest::qWaitFor([&] { return gallery->picture(row) != nullptr; }, 20000)) << row;
        EXPECT_TRUE(boxAt(*gallery->picture(row), *m, seconds)) << e.channel.toStdString() << " at " << seconds;

        // A click: every view at that moment, the channel's chosen, its picture the same.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
        EXPECT_EQ(window->grid()->now(), e.atMs) << row;
        EXPECT_EQ(window->playingChannel(), e.channel);
        const int view = window->grid()->viewOf(e.channel);
        ASSERT_TRUE(QTest::qWaitFor([&] { return viewsPresenting(*window->grid()); }, 20000));
        const std::string bmp = s_tmp + "/shown.bmp";
        std::filesystem::remove(bmp);
        ASSERT_TRUE(QN_PLAY_SnapShot(window->grid()->view(view)->port(), bmp.c_str()));
        EXPECT_TRUE(boxAt(QImage(QString::fromStdString(bmp)), *m, seconds)) << e.channel.toStdString() << " at " << seconds;
    }

    // The keys move through it and go where they move to.
    list->setFocus();
    list->setCurrentRow(0);
    QTest::keyClick(list, Qt::Key_Right);
    EXPECT_EQ(window->grid()->now(), events[1].atMs);
}

// Over a catalogue without the motion index, the gallery fills as the window builds it.
TEST_F(ReviewMovedTest, withoutTheMotionIndex_fillsAsTheWindowBuildsIt)
{
    window = std::make_unique<ReviewWindow>(QString::fromStdString(s_dir), QString::fromStdString(s_tmp + "/unbuilt.sqlite"));
    window->show();
    std::size_t known = 0;
    for (const ArchiveChannel& c : orvane::testing::motionArchiveChannels())
        known += c.movements.size();
    ASSERT_NO_FATAL_FAILURE(waitFor(known, 300000));
}

// With a region drawn, the gallery lists the search's hits: ch01's three movements inside the
// region, not the one beside it nor any other channel's.
TEST_F(ReviewMovedTest, withARegion_listsTheSearchsHits)
{
    ReviewMotion* motion = window->motion();
    motion->setScope(ReviewMotion::Scope::Channel);
    bool finished = false;
    motion->onFinished = [&] { finished = true; };
    motion->search("ch01", QRect(50, 30, 140, 110));
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 60000));
    ASSERT_EQ(motion->hits().size(), 3u);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto& events = window->gallery()->events();
        return events.size() == 3 && std::all_of(events.begin(), events.end(), [](const auto& e) { return e.channel == "ch01"; });
    }, 30000));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(window->gallery()->events()[i].fromMs, motion->hits()[i].fromMs);
        EXPECT_EQ(window->gallery()->events()[i].toMs, motion->hits()[i].toMs);
    }
}

// "As a summary" in the range's export: the same summary as qnplay summary makes, by the
// same steps: a working copy per channel, each movement at 1x, the still footage at the speed
// chosen, signed and verified; a summary that is also asked to be a case is refused.
TEST_F(ReviewMovedTest, theRangeAsASummary_isTheSummaryQnplayMakes)
{
    const TimeLine::Selection range{at("2024-05-17 10:00:00"), at("2024-05-17 10:10:00"), {"ch01", "ch03"}};
    window->timeLine()->setSelection(range);
    // Chosen in the dialog, over a mask and burned-in time left from the export before.
    RangeExport::Details details{range.fromMs, range.toMs, "C-7", {}};
    details.masks = {{10, 10, 20, 20}};
    details.burnTime = true;
    QTimer chooser;
    QObject::connect(&chooser, &QTimer::timeout, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog)
            return;
        chooser.stop();
        for (QCheckBox* box : dialog->findChildren<QCheckBox*>())
            if (box->text().startsWith("As a summary"))
                box->setChecked(true);
        dialog->findChild<QSpinBox*>()->setValue(30);
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    chooser.start(10);
    ASSERT_TRUE(window->rangeExport()->editDetails(details));
    EXPECT_TRUE(details.summary);
    EXPECT_EQ(details.stillSpeed, 30);
    EXPECT_TRUE(details.masks.empty());
    EXPECT_FALSE(details.burnTime);
    EXPECT_FALSE(details.asCase);
    EXPECT_EQ(details.caseId, "C-7");
    EXPECT_EQ(details.fromMs, range.fromMs);
    const std::string out = s_tmp + "/summary";
    std::filesystem::create_directories(out);

    RangeExport::Details both = details;
    both.asCase = true;
    EXPECT_FALSE(window->rangeExport()->exportTo(QString::fromStdString(out), both));

    bool finished = false, ok = false;
    window->rangeExport()->onFinished = [&](bool result) { finished = true, ok = result; };
    ASSERT_TRUE(window->rangeExport()->exportTo(QString::fromStdString(out), details));
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 120000));
    ASSERT_TRUE(ok) << window->rangeExport()->status().toStdString();
    const QStringList written = window->rangeExport()->written();
    ASSERT_EQ(written.size(), 2) << written.join(' ').toStdString();
    for (const QString& file : written) {
        EXPECT_TRUE(file.endsWith(".summary.mkv")) << file.toStdString();
        std::vector<std::string> report;
        EXPECT_TRUE(qn::verifyExport(file.toUtf8().constData(), report)) << file.toStdString();
        std::ifstream in(file.toStdString() + ".manifest.json");
        const nlohmann::json m = nlohmann::json::parse(in);
        EXPECT_EQ(m.at("export").at("kind"), "working copy");
        int moving = 0;
        std::int64_t source = 0, kept = 0;
        for (const nlohmann::json& s : m.at("spans")) {
            const nlohmann::json& summary = s.at("summary");
            source += summary.at("source_pictures").get<std::int64_t>();
            kept += summary.at("pictures_kept").get<std::int64_t>();
            if (summary.at("speed") == 1)
                ++moving;
            else
                EXPECT_EQ(summary.at("pictures_kept"), (summary.at("source_pictures").get<std::int64_t>() + 29) / 30);
        }
        // ch01's four movements, the one over its files' boundary in a span of each file;
        // ch03's two.
        EXPECT_EQ(moving, file.contains("ch01") ? 5 : 2) << file.toStdString();
        EXPECT_EQ(source, 6000);
        EXPECT_LT(kept, source / 5);
    }
}

} // namespace
