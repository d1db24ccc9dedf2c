// The review window over a folder made at test time (ch01: two files back to back, then a
// gap; ch02: an MP4 with a creation time), on a real X server with real input: a click on a
// lane plays every view from that moment with that channel chosen, and playback goes on into
// the next file at the recorder's time where the last one ended; the keys and a double click
// act on the grid.
#include "CatalogueTime.h"
#include "review/ChannelGrid.h"
#include "review/ChannelView.h"
#include "review/ReviewLists.h"
#include "review/ReviewMotion.h"
#include "review/ReviewWindow.h"
#include "review/TimeLine.h"
#include "review/TransportBar.h"

#include "ScratchSuite.h"
#include "VendorClip.h"
#include "catalogue/Catalogue.h"
#include "catalogue/Pool.h"
#include "qnplayer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <QSettings>
#include <QStandardPaths>

#include <array>
#include <fstream>
#include <filesystem>

namespace fs = std::filesystem;
namespace cat = orvane::catalogue;

namespace {

class ReviewWindowTest : public orvane::testing::ScratchSuite {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(ScratchSuite::SetUpTestSuite());
        ASSERT_TRUE(orvane::testing::makeTwoChannelExport(s_tmp + "/export", s_tmp, at("2024-05-01 09:00:00"),
                                                          "2024-05-01T09:00:05Z"));
    }

    void SetUp() override
    {
        QObject::connect(&m_answers, &QTimer::timeout, [this] { answerNext(); });
        QSettings().clear();  // a first run
        open();
    }
    void open()
    {
        window = std::make_unique<ReviewWindow>(QString::fromStdString(s_tmp + "/export"),
                                                QString::fromStdString(s_tmp + "/catalogue.sqlite"));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->indexing(); }, 30000));
    }
    void TearDown() override { window.reset(); }

    // Real input: the pointer moves to the time line's point and clicks there.
    void clickTimeLine(const QPoint& local)
    {
        const QPoint global = window->timeLine()->mapToGlobal(local);
        ASSERT_EQ(QProcess::execute("xdotool", {"mousemove", QString::number(global.x()), QString::number(global.y()),
                                                "click", "1"}),
                  0);
    }

    static void key(const char* name)
    {
        ASSERT_EQ(QProcess::execute("xdotool", {"key", name}), 0);
    }

    // Keys for the menus and dialogs to come, in turn: each step's keys ("=text" is typed) go
    // once a popup menu (or a modal dialog) is up and takes them: shown, and a dialog's window
    // the one the keyboard reaches. Checked from a timer, which also runs inside their own
    // event loops; one left waiting for its keys is closed after a while, so that a test
    // fails instead of hanging there.
    void answer(std::vector<std::pair<bool, QStringList>> steps)
    {
        m_steps = std::move(steps);
        m_waiting.start();
        m_answers.setInterval(50);
        m_answers.start();
    }
    void answerNext()
    {
        if (m_steps.empty()) {
            m_answers.stop();
            return;
        }
        const bool menu = m_steps.front().first;
        QWidget* up = menu ? QApplication::activePopupWidget() : QApplication::activeModalWidget();
        QWindow* upWindow = up ? up->windowHandle() : nullptr;
        const bool takesKeys = upWindow && upWindow->isExposed() &&
                               (menu || QGuiApplication::focusWindow() == upWindow);
        if (!takesKeys) {
            if (m_waiting.elapsed() > 30000) {
                ADD_FAILURE() << (menu ? "no menu" : "no dialog") << " took the keys " << m_steps.front().second.join(' ').toStdString();
                m_steps.clear();
                if (up)
                    up->close();
            }
            return;
        }
        const QStringList keys = m_steps.front().second;
        m_steps.erase(m_steps.begin());
        m_waiting.start();
        for (const QString& k : keys)
            QProcess::execute("xdotool", k.startsWith(QLatin1Char('=')) ? QStringList{"type", k.mid(1)} : QStringList{"key", k});
    }
    std::vector<std::pair<bool, QStringList>> m_steps;
    QTimer m_answers;
    QElapsedTimer m_waiting;

    std::string transportTime() const { return window->transport()->timeText().toStdString(); }

    // Pictures shown so far by each of the first two views (ch01, ch02).
    std::array<std::uint64_t, 2> presented() const
    {
        std::array<std::uint64_t, 2> out{};
        for (int i = 0; i < 2; ++i) {
            qn::PortStats s;
            qn::portStats(window->grid()->view(i)->port(), s);
            out[static_cast<std::size_t>(i)] = s.presented;
        }
        return out;
    }

    std::unique_ptr<ReviewWindow> window;
};


TEST(ReviewRequest, dbNamesTheCatalogue_andIsRememberedForTheNextReview)
{
    QStandardPaths::setTestModeEnabled(true);
    QSettings().remove(QStringLiteral("review/catalogue"));
    EXPECT_EQ(reviewCatalogue(QString()), QString());  // none given yet: the default
    const QString server = QStringLiteral("postgresql:///team?host=/run/postgresql");
    EXPECT_EQ(reviewCatalogue(server), server);
    EXPECT_EQ(reviewCatalogue(QString()), server);
    QSettings().remove(QStringLiteral("review/catalogue"));
}

TEST_F(ReviewWindowTest, lanes_areTheChannels_withTheGapOutsideEveryRecording)
{
    TimeLine* line = window->timeLine();
    EXPECT_EQ(line->channels(), (QStringList{"ch01", "ch02"}));
    window->goTo(at("2024-05-01 09:00:20"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return line->grab().width() > 0; }));
    const QImage shot = line->grab().toImage();
    // Inside a recording the lane is painted as footage; in ch01's gap it is not.
    const int y = line->laneTop(0) + TimeLine::kLaneHeight / 4;
    const QColor recorded = shot.pixelColor(line->xOf(at("2024-05-01 09:00:15")), y);
    const QColor gap = shot.pixelColor(line->xOf(at("2024-05-01 09:00:25")), y);
    EXPECT_NE(recorded, gap);
    EXPECT_EQ(recorded, shot.pixelColor(line->xOf(at("2024-05-01 09:00:35")), y));
}

TEST_F(ReviewWindowTest, aClickOnALane_playsThatChannelThen_andGoesOnIntoItsNextFile)
{
    TimeLine* line = window->timeLine();
    window->goTo(at("2024-05-01 09:00:10"));
    // ch02's lane at 09:00:08: its MP4, three seconds in.
    clickTimeLine({line->xOf(at("2024-05-01 09:00:08")), line->laneTop(1) + TimeLine::kLaneHeight / 2});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->playingChannel() == "ch02"; }, 5000));
    EXPECT_EQ(fs::path(window->playingPath().toStdString()).filename(), "CH2_front.mp4");
    EXPECT_NEAR(static_cast<double>(line->cursor() - at("2024-05-01 09:00:08")), 0, 2.0 * line->viewSpan() / line->width());

    // ch01 at 09:00:09: its first file, whose end is followed by the second at once.
    clickTimeLine({line->xOf(at("2024-05-01 09:00:09")), line->laneTop(0) + TimeLine::kLaneHeight / 2});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->playingChannel() == "ch01"; }, 5000));
    EXPECT_EQ(fs::path(window->playingPath().toStdString()).filename(), "ch01_0900.264");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->grid()->view(0)->FrameCount() > 0; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return line->cursor() >= at("2024-05-01 09:00:09.5"); }, 5000))
        << cat::formatTime(line->cursor());
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::path(window->playingPath().toStdString()).filename() == "ch01_0910.264"; },
                                10000));
    // The recorder's times go on from where the first file ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return line->cursor() >= at("2024-05-01 09:00:10.2"); }, 5000))
        << cat::formatTime(line->cursor());
    EXPECT_LT(line->cursor(), at("2024-05-01 09:00:12"));
}

// The player's keys act on every view: Space pauses and resumes all, '.' shows the next
// picture of each while paused. While they play, the motion index's background workers leave
// the views their cores.
TEST_F(ReviewWindowTest, spaceAndPeriod_pauseAndStepEveryView)
{
    TimeLine* line = window->timeLine();
    window->goTo(at("2024-05-01 09:00:10"));
    clickTimeLine({line->xOf(at("2024-05-01 09:00:06")), line->laneTop(1) + TimeLine::kLaneHeight / 2});
    ChannelGrid* grid = window->grid();
    ASSERT_TRUE(QTest::qWaitFor([&] { return presented()[0] > 2 && presented()[1] > 2; }, 5000));
    EXPECT_EQ(window->playingChannel(), "ch02");
    const int cores = orvane::catalogue::usableCores(), views = grid->enlarged() ? 1 : grid->layoutSize();
    EXPECT_EQ(window->motion()->indexWorkers(), std::max(0, cores - views));
    key("space");
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->paused(); }, 5000)) << "not paused";
    EXPECT_EQ(window->motion()->indexWorkers(), cores);
    auto steady = [&] {
        qn::PortStats a, b;
        return qn::portStats(grid->view(0)->port(), a) && qn::portStats(grid->view(1)->port(), b) &&
               !a.stepping && !b.stepping;
    };
    ASSERT_TRUE(QTest::qWaitFor(steady, 5000));
    // A picture that was due before the pause may still be on its way to the screen.
    QTest::qWait(200);
    const auto before = presented();
    QTest::qWait(300);
    EXPECT_EQ(presented(), before) << "a view plays on";
    key("period");
    ASSERT_TRUE(QTest::qWaitFor([&] { return presented()[0] == before[0] + 1 && presented()[1] == before[1] + 1; }, 5000));
    key("space");
    ASSERT_TRUE(QTest::qWaitFor([&] { return presented()[0] > before[0] + 3 && presented()[1] > before[1] + 3; }, 5000))
        << "not playing again";
}

// A double click makes a view fill the grid, and another brings the four views back.
TEST_F(ReviewWindowTest, aDoubleClick_enlargesAView_andBringsTheGridBack)
{
    ChannelGrid* grid = window->grid();
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->view(3)->isVisible(); }, 5000));
    auto doubleClick = [&](QWidget* w) {
        const QPoint p = w->mapToGlobal(w->rect().center());
        ASSERT_EQ(QProcess::execute("xdotool", {"mousemove", QString::number(p.x()), QString::number(p.y()), "click",
                                                "--repeat", "2", "--delay", "80", "1"}),
                  0);
    };
    doubleClick(grid->view(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->enlarged(); }, 5000));
    EXPECT_EQ(grid->chosen(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->view(1)->width() > grid->width() - 10; }, 5000));
    for (int i : {0, 2, 3})
        EXPECT_FALSE(grid->view(i)->isVisible()) << i;
    doubleClick(grid->view(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !grid->enlarged() && grid->view(0)->isVisible(); }, 5000));
    EXPECT_LT(grid->view(1)->width(), grid->width() / 2 + 1);
}

// The keys 1, 4 and 9 set the grid's layout (the button names it); F shows the grid alone,
// full screen, and Escape brings the window back.
TEST_F(ReviewWindowTest, layoutKeys_andFullScreen_showTheGrid)
{
    ChannelGrid* grid = window->grid();
    const struct {
        const char* key;
        int views;
        int lastShown;
    } cases[] = {{"9", 9, 8}, {"1", 1, 0}, {"4", 4, 3}};
    for (const auto& c : cases) {
        key(c.key);
        ASSERT_TRUE(QTest::qWaitFor([&] { return grid->layoutSize() == c.views; }, 5000)) << c.key;
        EXPECT_TRUE(QTest::qWaitFor([&] { return grid->view(c.lastShown)->isVisible(); }, 5000)) << c.key;
        if (c.lastShown + 1 < ChannelGrid::kViews) {
            EXPECT_FALSE(grid->view(c.lastShown + 1)->isVisible()) << c.key;
        }
    }
    key("f");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isFullScreen(); }, 5000));
    EXPECT_TRUE(grid->isVisible());
    EXPECT_FALSE(window->timeLine()->isVisible());
    key("Escape");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isFullScreen(); }, 5000));
    EXPECT_TRUE(window->timeLine()->isVisible());
}

// The wheel zooms around the cursor, which stays where it is on the screen; a drag pans by
// the time under the pixels dragged; each from a day down to ten seconds at most.
TEST_F(ReviewWindowTest, wheelZoomsAroundTheCursor_andADragPans)
{
    TimeLine* line = window->timeLine();
    window->goTo(at("2024-05-01 09:00:10"));
    const std::int64_t span = line->viewSpan();
    const int cursorX = line->xOf(line->cursor());
    const QPoint over = line->mapToGlobal(QPoint(cursorX + 50, line->laneTop(0) + 10));
    ASSERT_EQ(QProcess::execute("xdotool", {"mousemove", QString::number(over.x()), QString::number(over.y()), "click",
                                            "--repeat", "3", "4"}),
              0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return line->viewSpan() < span / 1.9; }, 5000)) << line->viewSpan();
    EXPECT_NEAR(static_cast<double>(line->viewSpan()), span / (1.25 * 1.25 * 1.25), 2.0);
    EXPECT_NEAR(line->xOf(line->cursor()), cursorX, 1);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(QProcess::execute("xdotool", {"click", "--repeat", "10", "4"}), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return line->viewSpan() == TimeLine::kMinSpanMs; }, 5000)) << line->viewSpan();

    const std::int64_t from = line->viewFrom(), narrow = line->viewSpan();
    const int width = line->width() - TimeLine::kLabelWidth;
    // Away from the play head (at the middle), whose drag scrubs.
    const QPoint start = line->mapToGlobal(QPoint(TimeLine::kLabelWidth + width / 4, line->laneTop(1) + 10));
    ASSERT_EQ(QProcess::execute("xdotool", {"mousemove", QString::number(start.x()), QString::number(start.y()),
                                            "mousedown", "1", "mousemove", QString::number(start.x() + 50),
                                            QString::number(start.y()), "mousemove", QString::number(start.x() + 100),
                                            QString::number(start.y()), "mouseup", "1"}),
              0);
    const std::int64_t moved = narrow * 100 / width;
    ASSERT_TRUE(QTest::qWaitFor([&] { return line->viewFrom() < from - moved / 2; }, 5000));
    EXPECT_NEAR(static_cast<double>(line->viewFrom()), static_cast<double>(from - moved), narrow / width + 1.0);
    EXPECT_TRUE(window->grid()->paused());  // a drag is no click, which would play
}

// A folder opens paused at the start of its newest recording (ch01's third file) with the
// time line over all of its footage and the views showing it; opened again, where it was
// left; `orvane --review` alone names that folder, with --at a moment.
TEST_F(ReviewWindowTest, opensWhereTheFootageIs_andNextTimeWhereItWasLeft)
{
    TimeLine* line = window->timeLine();
    EXPECT_EQ(line->cursor(), at("2024-05-01 09:00:30"));
    EXPECT_LE(line->viewFrom(), at("2024-05-01 09:00:00"));
    EXPECT_GE(line->viewFrom() + line->viewSpan(), at("2024-05-01 09:00:40"));
    EXPECT_LT(line->viewSpan(), 60000);
    EXPECT_TRUE(window->grid()->paused());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->grid()->view(0)->FrameCount() > 0; }, 5000));
    EXPECT_TRUE(window->grid()->view(0)->recording());
    EXPECT_EQ(transportTime(), "2024-05-01 09:00:30.000");

    window->goTo(at("2024-05-01 09:00:12"));
    window->timeLine()->setView(at("2024-05-01 09:00:00"), 20000);
    window->grid()->setLayoutSize(9);
    window->grid()->choose(5);
    window->close();
    open();
    EXPECT_EQ(window->grid()->chosen(), 5);
    EXPECT_EQ(window->timeLine()->cursor(), at("2024-05-01 09:00:12"));
    EXPECT_EQ(window->timeLine()->viewSpan(), 20000);
    EXPECT_EQ(window->grid()->layoutSize(), 9);
    // --review alone opens the folder reviewed last.
    EXPECT_EQ(recentFolders().value(0).toStdString(), s_tmp + "/export");
    // --at zooms to the moment from the whole footage.
    window->timeLine()->setView(at("2024-05-01 00:00:00"), TimeLine::kMaxSpanMs);
    window->playFirstAt(at("2024-05-01 09:00:30"));
    EXPECT_LE(window->timeLine()->viewSpan(), 600000);
    EXPECT_EQ(window->timeLine()->cursor(), at("2024-05-01 09:00:30"));
}

// The reviewer's keys, with the transport's time following the play head: Right and Left 5 s,
// Shift with them a picture (pausing), Home and End the footage's ends, Ctrl+G a typed time,
// L plays and then goes faster, J plays backwards and then goes faster, K pauses.
TEST_F(ReviewWindowTest, keysMoveThePlayHead_andTheTransportShowsItsTime)
{
    TimeLine* line = window->timeLine();
    ChannelGrid* grid = window->grid();
    // The keyboard's focus moves inside the window only while it is the active one.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    const struct {
        const char* key;
        const char* cursor;
    } moves[] = {{"Right", "2024-05-01 09:00:35"}, {"Left", "2024-05-01 09:00:30"}, {"Left", "2024-05-01 09:00:25"},
                 {"shift+Right", "2024-05-01 09:00:25.040"}, {"shift+Left", "2024-05-01 09:00:25"},
                 {"Home", "2024-05-01 09:00:00"}, {"End", "2024-05-01 09:00:39.960"}};
    for (const auto& m : moves) {
        key(m.key);
        ASSERT_TRUE(QTest::qWaitFor([&] { return line->cursor() == at(m.cursor); }, 5000))
            << m.key << ": " << cat::formatTime(line->cursor());
        EXPECT_EQ(transportTime(), cat::formatTime(at(m.cursor))) << m.key;
        EXPECT_TRUE(grid->paused()) << m.key;
    }
    key("ctrl+g");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->transport()->timeField()->hasFocus(); }, 5000));
    ASSERT_EQ(QProcess::execute("xdotool", {"type", "2024-05-01 09:00:07"}), 0);
    key("Return");
    ASSERT_TRUE(QTest::qWaitFor([&] { return line->cursor() == at("2024-05-01 09:00:07"); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->hasFocus(); }, 5000));

    key("l");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !grid->paused(); }, 5000));
    EXPECT_EQ(grid->speed(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return transportTime().rfind("2024-05-01 09:00:08.", 0) == 0; }, 5000)) << transportTime();
    const struct {
        const char* key;
        int speed;
        bool backward;
        const char* status;
    } shuttle[] = {{"l", 1, false, ""},
                   {"j", 0, true, "playing backwards at 1x"},
                   {"j", 1, true, "playing backwards at 2x"},
                   {"bracketleft", 0, true, "playing backwards at 1x"},
                   {"l", 0, false, ""}};
    for (const auto& s : shuttle) {
        key(s.key);
        ASSERT_TRUE(QTest::qWaitFor([&] { return grid->speed() == s.speed && grid->backward() == s.backward; }, 5000))
            << s.key;
        EXPECT_FALSE(grid->paused()) << s.key;
        // Whether a view keeps up is the machine's, not the key's: only the mode is the key's.
        const QString status = window->status();
        const QString mode = status.startsWith("dropping pictures") ? QString() : status.section("; ", 0, 0);
        EXPECT_EQ(mode.toStdString(), s.status) << s.key << ": " << status.toStdString();
    }
    key("k");
    EXPECT_TRUE(QTest::qWaitFor([&] { return grid->paused(); }, 5000));
}

// `,` steps a picture back each press; held down (the keyboard repeats it) it plays backwards
// at 1x, the display's rate, whatever the speed was, and letting it go pauses.
TEST_F(ReviewWindowTest, aStepBackHeldDown_playsBackwardsAtOneX_untilLetGo)
{
    ChannelGrid* grid = window->grid();
    window->goTo(at("2024-05-01 09:00:20"));
    grid->faster();
    const auto send = [&](QEvent::Type type, bool repeat) {
        QKeyEvent e(type, Qt::Key_Comma, Qt::NoModifier, QStringLiteral(","), repeat);
        QApplication::sendEvent(window.get(), &e);
    };
    send(QEvent::KeyPress, false);
    EXPECT_TRUE(grid->paused());
    EXPECT_EQ(grid->now(), at("2024-05-01 09:00:19.960"));
    for (int i = 0; i < 3; ++i) {
        send(QEvent::KeyRelease, true);
        send(QEvent::KeyPress, true);
        EXPECT_FALSE(grid->paused());
        EXPECT_TRUE(grid->backward());
        EXPECT_EQ(grid->speed(), 0);
    }
    send(QEvent::KeyRelease, false);
    EXPECT_TRUE(grid->paused());
    EXPECT_LE(grid->now(), at("2024-05-01 09:00:19.960"));
}

// B asks for a note and bookmarks the play head for the chosen channel; the right button on a
// lane offers one there for that lane's channel; each is drawn in its lane and listed by time,
// and a double click on a row goes there.
TEST_F(ReviewWindowTest, bookmarks_addedWithBOrTheRightButton_areDrawnListedAndGoneTo)
{
    TimeLine* line = window->timeLine();
    window->goTo(at("2024-05-01 09:00:12"));
    answer({{false, {"=van at the gate", "Return"}}});
    key("b");
    BookmarkPanel* panel = window->bookmarks();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->bookmarks().size() == 1; }, 5000));
    EXPECT_EQ(panel->bookmarks()[0].note, "van at the gate");
    EXPECT_EQ(panel->bookmarks()[0].channel, "ch01");
    EXPECT_EQ(panel->bookmarks()[0].atMs, at("2024-05-01 09:00:12"));

    answer({{true, {"Down", "Return"}}, {false, {"=door", "Return"}}});  // the menu's first entry, the note
    const QPoint lane(line->xOf(at("2024-05-01 09:00:08")), line->laneTop(1) + TimeLine::kLaneHeight / 2);
    const QPoint global = line->mapToGlobal(lane);
    ASSERT_EQ(QProcess::execute("xdotool", {"mousemove", QString::number(global.x()), QString::number(global.y()), "click", "3"}), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->bookmarks().size() == 2; }, 10000));
    const cat::Bookmark door = panel->bookmarks()[0];  // by time: 09:00:08 first
    EXPECT_EQ(door.note, "door");
    EXPECT_EQ(door.channel, "ch02");
    EXPECT_NEAR(static_cast<double>(door.atMs - at("2024-05-01 09:00:08")), 0, 2.0 * line->viewSpan() / line->width());
    EXPECT_EQ(panel->list()->topLevelItem(0)->text(2), "door");
    EXPECT_EQ(line->bookmarkAt(QPoint(line->xOf(door.atMs) + 2, line->laneTop(1) + 3)), door.id);
    EXPECT_EQ(line->bookmarkAt(QPoint(line->xOf(door.atMs) + 2, line->laneTop(0) + 3)), 0);
    const QImage shot = line->grab().toImage();
    EXPECT_EQ(shot.pixelColor(line->xOf(door.atMs) + 2, line->laneTop(1) + 4), QColor(255, 210, 40));

    window->goTo(at("2024-05-01 09:00:30"));
    panel->list()->scrollToItem(panel->list()->topLevelItem(0));
    const QRect row = panel->list()->visualItemRect(panel->list()->topLevelItem(0));
    const QPoint rowAt = panel->list()->viewport()->mapToGlobal(row.center());
    ASSERT_EQ(QProcess::execute("xdotool", {"mousemove", QString::number(rowAt.x()), QString::number(rowAt.y()), "click",
                                            "--repeat", "2", "--delay", "80", "1"}),
              0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return line->cursor() == door.atMs; }, 5000)) << cat::formatTime(line->cursor());
    EXPECT_EQ(window->playingChannel(), "ch02");

    answer({{false, {"Return"}}});  // yes, remove it
    ASSERT_TRUE(panel->remove(door.id));
    ASSERT_EQ(panel->bookmarks().size(), 1u);
    EXPECT_EQ(line->bookmarkAt(QPoint(line->xOf(door.atMs) + 2, line->laneTop(1) + 3)), 0);
}

// Another folder in the same window, with a stream that has no clock and a file that is no
// recording: both are listed with why; given a start, the first joins the time line there.
TEST_F(ReviewWindowTest, filesNotOnTheTimeLine_areListed_andOneGivenAStartIsPlacedThere)
{
    const std::string dir = s_tmp + "/unplaced";
    fs::remove_all(dir);
    fs::copy(s_tmp + "/export", dir, fs::copy_options::recursive);
    fs::create_directories(dir + "/yard");
    ASSERT_TRUE(orvane::testing::makeNumberedClip(dir + "/yard/clip.264", 4, 25));
    std::ofstream(dir + "/ch01/ch01_broken.264") << std::string(5000, 'x');
    window->openFolder(QString::fromStdString(dir));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->indexing(); }, 30000));
    EXPECT_EQ(window->folder().toStdString(), dir);
    UnplacedPanel* panel = window->unplaced();
    ASSERT_EQ(panel->count(), 2);
    QTreeWidget* list = panel->list();
    EXPECT_EQ(list->topLevelItem(0)->text(0), "ch01_broken.264");
    EXPECT_EQ(list->topLevelItem(0)->child(0)->text(0), "no video stream found");
    EXPECT_EQ(list->topLevelItem(1)->text(0), "clip.264");
    EXPECT_EQ(list->topLevelItem(1)->child(0)->text(0), "no recorder clock: give it a start time");
    EXPECT_FALSE(panel->place(0, at("2024-05-01 09:01:00")));
    ASSERT_TRUE(panel->place(1, at("2024-05-01 09:01:00")));
    EXPECT_EQ(panel->count(), 1);
    EXPECT_TRUE(window->timeLine()->channels().contains("yard"));
    EXPECT_EQ(window->timeLine()->cursor(), at("2024-05-01 09:01:00"));
    const int yard = window->grid()->viewOf("yard");
    ASSERT_GE(yard, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->grid()->view(yard)->recording(); }, 5000));
    EXPECT_EQ(fs::path(window->grid()->path(yard)).filename(), "clip.264");
    EXPECT_EQ(recentFolders().front().toStdString(), s_tmp + "/export");  // the one left
}

// V in the player: a file in a channel's folder of an export opens the whole export (another
// channel's recording beside it, of the same kind of clock and time), any other file its own
// folder, however many folders of other footage lie beside it.
// The window says which site it reviews and renames it; a folder that holds several sites'
// recordings shows no channel's time line (whose would it be?) but offers those sites.
TEST_F(ReviewWindowTest, theSiteReviewed_isNamedAndRenamed_andAFolderOfSeveralSitesOffersThem)
{
    const std::string db = s_tmp + "/catalogue.sqlite";
    const QString exportFolder = QString::fromStdString(fs::weakly_canonical(s_tmp + "/export").string());
    QToolButton* site = window->siteButton();
    EXPECT_EQ(site->text().toStdString(), "Site: export");
    EXPECT_EQ(window->windowTitle(), "Orvane review - export - " + exportFolder);
    answer({{false, {"ctrl+a", "=gate north", "Return"}}});
    site->click();
    EXPECT_TRUE(m_steps.empty());
    EXPECT_EQ(site->text().toStdString(), "Site: gate north");
    EXPECT_EQ(window->windowTitle(), "Orvane review - gate north - " + exportFolder);
    {
        cat::Catalogue c(db);
        const std::vector<cat::AuditEntry> audit = c.audit().entries();
        ASSERT_FALSE(audit.empty());
        EXPECT_EQ(audit.back().what, "export renamed gate north (" + exportFolder.toStdString() + ")");
        c.annotations().renameSite("gate north", "export");  // as the other tests know it
    }

    const std::string pair = s_tmp + "/pair";
    for (const char* name : {"north", "south"}) {
        fs::create_directories(pair + "/" + name);
        fs::copy_file(s_tmp + "/export/ch01/ch01_0900.264", pair + "/" + name + "/ch01_0900.264", fs::copy_options::skip_existing);
        cat::Catalogue(db).indexer().index(pair + "/" + name);
    }
    window->openFolder(QString::fromStdString(pair));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->indexing(); }, 30000));
    EXPECT_TRUE(window->timeLine()->channels().isEmpty());
    EXPECT_EQ(site->text().toStdString(), "Several sites");
    EXPECT_NE(window->status().toStdString().find("several sites (north, south)"), std::string::npos) << window->status().toStdString();
    // The first one offered is opened.
    answer({{true, {"Down", "Return"}}});
    site->click();
    EXPECT_TRUE(m_steps.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->indexing(); }, 30000));
    EXPECT_EQ(window->folder().toStdString(), fs::weakly_canonical(pair + "/north").string());
    EXPECT_EQ(site->text().toStdString(), "Site: north");
    EXPECT_EQ(window->timeLine()->channels(), QStringList{"ch01"});
}

TEST(ExportFolder, isTheFolderAboveOnlyWhenASiblingHoldsAnotherChannelOfTheSameTime)
{
    const std::string root = orvane::testing::makeScratchFolder("orvane-export");
    ASSERT_FALSE(root.empty());
    const std::string bare = root + "/bare.264";
    ASSERT_TRUE(orvane::testing::makeNumberedClip(bare, 2, 25));
    // Recorder clocks from a start, "" for none; an .mp4's clock is its creation time.
    const std::pair<const char*, const char*> files[] = {
        {"/dvr/ch01/ch01_0900.264", "2024-05-01 09:00:00"}, {"/dvr/ch02/ch02_0900.264", "2024-05-01 09:00:01"},
        {"/one/ch03/ch03_0900.264", "2024-05-01 09:00:00"}, {"/one/notes/ch04.txt", ""},
        {"/home/Downloads/ch01_0900.264", "2024-05-01 09:00:00"}, {"/home/Old/ch02_0900.264", "2023-01-01 09:00:00"},
        {"/home/Videos/clip.264", ""}, {"/home/Phone/clip.mp4", "2024-05-01T09:00:00Z"},
        {"/home/Same/ch01_0900.264", "2024-05-01 09:00:00"}, {"/loose/a/x.264", ""}, {"/loose/b/y.264", ""}};
    for (const auto& [file, start] : files) {
        const std::string path = root + file;
        fs::create_directories(fs::path(path).parent_path());
        if (fs::path(path).extension() == ".mp4")
            ASSERT_TRUE(orvane::testing::makeNumberedClip(path, 2, 25, start));
        else if (*start)
            ASSERT_TRUE(orvane::testing::wrapInVendorHeaders(bare, path, at(start), 25, false));
        else
            fs::copy_file(bare, path);
    }
    const std::pair<const char*, const char*> cases[] = {
        {"/dvr/ch01/ch01_0900.264", "/dvr"}, {"/dvr/ch02/ch02_0900.264", "/dvr"},
        {"/one/ch03/ch03_0900.264", "/one/ch03"},              // beside it no recording
        {"/home/Downloads/ch01_0900.264", "/home/Downloads"},  // another time, no clock, another clock, its own channel
        {"/loose/a/x.264", "/loose/a"}};                       // no clock of its own
    for (const auto& [file, folder] : cases)
        EXPECT_EQ(exportFolderOf(QString::fromStdString(root + file)).toStdString(), root + folder) << file;
    fs::remove_all(root);
}

} // namespace
