// Painting the face and the mouse on the skin areas: looks, capture, commands, dragging.
#include "app/OrvaneDlg.h"
#include "platform/Message.h"
#include "res/resource.h"

#include <QLoggingCategory>
#include <QMouseEvent>
#include <QTest>
#include <cstring>
#include <gtest/gtest.h>

using namespace orvane::platform;

namespace {

// Sends hand-made mouse events to a created COrvaneDlg and checks what they leave behind: face
// pixels against the three skin pictures, the mouse grabber, the remembered area, command messages
// and trace lines. The fixture puts the command spy and the message handler in place before a test
// body runs and takes the handler out afterwards. Events go through sendEvent, so their effects
// can be checked on the next line, while window moves have to be waited for. The trace list is
// global because a Qt message handler is a plain function that cannot reach the fixture.
QStringList g_trace;
// Nothing is passed on to the previous handler, so messages of other categories are dropped while
// this one is installed.
void captureTrace(QtMsgType, const QMessageLogContext& context, const QString& text)
{
    if (QByteArray(context.category) == "orvane.trace")
        g_trace << text;
}

// Records the WM_COMMAND ids a window receives.
struct CommandSpy : QObject {
    // Not owned. It must be set before the filter is installed, and the vector has to outlive the
    // spy.
    std::vector<WParam>* out = nullptr;
    bool eventFilter(QObject*, QEvent* e) override
    {
        // The filter sees the window's other events too; the cast to MessageEvent below is valid
        // only behind this type check.
        if (e->type() == static_cast<QEvent::Type>(commandMessage()))
            out->push_back(static_cast<MessageEvent*>(e)->wParam());
        // False lets the event travel on to the window, so a recorded command still takes effect.
        return false;
    }
};

// A created main window; records the commands it receives and the trace lines.
class Areas : public ::testing::Test {
protected:
    // Declared first and so destroyed last: the spy, and its filter with it, is gone before the
    // window is.
    COrvaneDlg dlg;
    std::vector<WParam> commands;
    QtMessageHandler previous = nullptr;

    CommandSpy spy;

    // If Create fails, gtest skips the test body but still runs TearDown, which then installs a
    // null handler, meaning Qt's default one.
    void SetUp() override
    {
        ASSERT_TRUE(dlg.Create());
        spy.out = &commands;
        dlg.installEventFilter(&spy);
        // Runs the events pending from the start before the handler is in, so that g_trace begins
        // empty.
        QCoreApplication::processEvents();
        g_trace.clear();
        previous = qInstallMessageHandler(captureTrace);
        QLoggingCategory::setFilterRules("orvane.trace=true");
    }
    void TearDown() override
    {
        QLoggingCategory::setFilterRules("");
        qInstallMessageHandler(previous);
        // A test that stops between press and release leaves the window holding the mouse grab.
        dlg.releaseMouse();
    }

    // `buttons` is the state after the event, as Qt defines it: left for a press, none for a
    // release. A move is caused by no button, hence NoButton for it.
    void send(QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons = Qt::NoButton)
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, QPointF(at), QPointF(dlg.mapToGlobal(at)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&dlg, &e);
    }
    void press(const QPoint& at) { send(QEvent::MouseButtonPress, at, Qt::LeftButton); }
    void release(const QPoint& at) { send(QEvent::MouseButtonRelease, at); }
    void click(const QPoint& at) { press(at); release(at); }
    static QPoint centre(int area)
    {
        const AreaInfo& a = g_AreaInfo[area];
        return {a.x + a.w / 2, a.y + a.h / 2};
    }

    // Pixels of the face within `rect` that differ from `picture`.
    int differing(const QImage& picture, const QRect& rect) const
    {
        // Alpha is masked off, so just the colours count, and 0 means the two agree all over
        // `rect`. QRect's right() and bottom() are the last pixels inside, which is why both loops
        // include them.
        int n = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                n += (dlg.Face().image().pixel(x, y) & 0xFFFFFF) != (picture.pixel(x, y) & 0xFFFFFF);
        return n;
    }
    static QRect rectOf(int area)
    {
        const AreaInfo& a = g_AreaInfo[area];
        return {a.x, a.y, a.w, a.h};
    }
    const QImage& normal() const { return dlg.m_pBmpNormal->m_bitmap; }
    const QImage& down() const { return dlg.m_pBmpDown->m_bitmap; }
    const QImage& state() const { return dlg.m_pBmpState->m_bitmap; }
    QRect whole() const { return QRect(0, 0, 579, 478); }
};

} // namespace

TEST_F(Areas, toolTips_oneToolPerEnabledArea_withIdIndexPlusOne)
{
    const auto& tools = dlg.m_ToolTip.tools();
    ASSERT_EQ(tools.size(), 15u);
    std::vector<unsigned> ids;
    for (const auto& t : tools) {
        ids.push_back(t.id);
        const AreaInfo& a = g_AreaInfo[t.id - 1];
        EXPECT_EQ(t.rect, QRect(a.x, a.y, a.w, a.h)) << t.id;
        EXPECT_EQ(t.text, QString::fromUtf8(a.name)) << t.id;
    }
    // Areas 14 to 21 have no tool, so the ids jump from 14 (area 13) to 23 (area 22), and from
    // there on position and id no longer run in step.
    EXPECT_EQ(ids, (std::vector<unsigned>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 23}));
    EXPECT_TRUE(tools[13].rect.isEmpty()) << "tool 14 never shows";
    EXPECT_EQ(tools[5].rect, tools[6].rect) << "tools 6 and 7 share the play button";
    // Areas 5 and 6 have equal rectangles; the lookup returns the first of them, area 5, whose id
    // is 6.
    EXPECT_EQ(dlg.m_ToolTip.toolAt(centre(5))->id, 6u);
}

TEST_F(Areas, paint_showsPicture129_orPicture138WhilePaused_andTheMutedSpeaker)
{
    EXPECT_EQ(differing(normal(), whole()), 0);

    // The field is set directly instead of through the sound area, so the face has to be redrawn
    // by hand.
    dlg.m_bSound = 0;
    dlg.RedrawWindow();
    EXPECT_EQ(differing(state(), rectOf(11)), 0) << "crossed-out speaker";
    // Proves that the two pictures differ here; without it the check above could pass on an
    // unchanged face.
    EXPECT_GT(differing(normal(), rectOf(11)), 0);
    EXPECT_EQ(differing(normal(), QRect(0, 0, 579, 440)), 0) << "nothing else changes";

    dlg.m_bSound = 1;
    dlg.m_bPause = 1;
    dlg.RedrawWindow();
    EXPECT_EQ(differing(state(), whole()), 0) << "pause bars and crossed-out speaker of 138";

    dlg.m_bPause = 0;
    // The face still holds picture 138. Just x 5 to 64 and y 430 to 469 become due for painting,
    // so a painter that ignored the region would also bring the plain speaker back.
    dlg.Face().invalidate(QRect(5, 430, 60, 40));
    dlg.Face().updateNow();
    EXPECT_EQ(differing(normal(), QRect(5, 430, 60, 40)), 0) << "the update region is painted from 129";
    EXPECT_EQ(differing(state(), rectOf(11)), 0) << "outside it the face stays";
}

TEST_F(Areas, paint_writesTheTitleInAreaFourteen_singleLine_centred_inItsColour)
{
    std::strcpy(dlg.m_szFile, "/recordings/channel 3/20090702_081500.264");
    dlg.RedrawWindow();
    const QRect box = rectOf(14);
    // The extremes start outside the picture, so the first inked pixel replaces them. With no ink
    // at all they would satisfy the one-line check, which is why the amount of ink is tested as
    // well.
    int ink = 0, top = 1000, bottom = -1, right = -1;
    for (int y = 0; y < 478; ++y) {
        for (int x = 0; x < 579; ++x) {
            const QRgb face = dlg.Face().image().pixel(x, y) & 0xFFFFFF;
            if (face == (normal().pixel(x, y) & 0xFFFFFF))
                continue;
            ASSERT_TRUE(box.contains(x, y)) << "drawn outside the title box at " << x << "," << y;
            // An exact match for each changed pixel also rules out smoothed glyph edges, whose
            // blended colours would fail here.
            ASSERT_EQ(face, 0xFF8040u) << "title colour at " << x << "," << y;
            ++ink;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            right = std::max(right, x);
        }
    }
    EXPECT_GT(ink, 100);
    EXPECT_LE(bottom - top, 18) << "one line";
    EXPECT_NEAR((top + bottom) / 2.0, box.y() + box.height() / 2.0, 3.0) << "vertically centred";
    EXPECT_LT(right, box.right());

    // Qt shares the pixels until the face is painted again and then separates the two, so `once`
    // keeps the first result.
    const QImage once = dlg.Face().image();
    dlg.RedrawWindow();
    dlg.Face().invalidate(QRect(0, 0, 20, 20));
    dlg.Face().updateNow();
    EXPECT_EQ(dlg.Face().image(), once) << "painting again leaves the face as it was";

    std::memset(dlg.m_szFile, 0, sizeof dlg.m_szFile);
    dlg.RedrawWindow();
    EXPECT_EQ(differing(normal(), whole()), 0) << "no file, no title";
}

TEST_F(Areas, pressShowsPicture130_releaseRestores_andAWindowCommandRuns)
{
    press(centre(8));
    EXPECT_EQ(dlg.m_iCurAreaIdx, 8);
    EXPECT_EQ(dlg.m_rcArea, rectOf(8));
    EXPECT_EQ(QWidget::mouseGrabber(), &dlg);
    EXPECT_EQ(differing(down(), rectOf(8)), 0);
    // Shows that pictures 129 and 130 differ in this area, so the check before it means something.
    EXPECT_GT(differing(normal(), rectOf(8)), 0);
    EXPECT_EQ(differing(normal(), QRect(0, 0, 579, 440)), 0);

    release(centre(8));
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(differing(normal(), whole()), 0);
    // The play list is visible from the start, so the first click hides it. The press alone has
    // changed just the look.
    EXPECT_FALSE(dlg.m_dlgPlayList.isVisible()) << "area 8 hides the play list";
    EXPECT_EQ(g_trace, QStringList{"m_iCurAreaIdx:8\r\n"});
    click(centre(8));
    EXPECT_TRUE(dlg.m_dlgPlayList.isVisible()) << "and shows it again";

    // Both fields change without a redraw. The click on area 3 has to restore its own rectangle
    // from 138 and also bring the speaker up to date, although area 3 runs no command.
    dlg.m_bPause = 1;
    dlg.m_bSound = 0;
    click(centre(3));
    EXPECT_EQ(differing(state(), rectOf(3)), 0) << "restored from 138 while paused";
    EXPECT_EQ(differing(state(), rectOf(11)), 0) << "muted look after the command";

    // Comes last, since a minimised window no longer shows the skin that the other checks compare.
    click(centre(1));
    EXPECT_TRUE(dlg.isMinimized()) << "area 1 minimises";
}

TEST_F(Areas, area5SendsPlayPause_area6NeverRuns_andAreasWithoutCommandsRunNothing)
{
    click(centre(5));
    EXPECT_EQ(dlg.m_iCurAreaIdx, 5) << "area 5 is tested before area 6";
    EXPECT_EQ(commands, std::vector<WParam>{ID_PLAY_PAUSE});

    commands.clear();
    // These areas still take the pressed look and give it back on release; they differ from the
    // others just in running nothing.
    for (int area : {0, 3, 7, 12}) {
        press(centre(area));
        EXPECT_EQ(differing(down(), rectOf(area)), 0) << area;
        release(centre(area));
        EXPECT_EQ(dlg.m_iCurAreaIdx, area);
        EXPECT_EQ(differing(normal(), whole()), 0) << area;
    }
    EXPECT_TRUE(commands.empty());
    // An empty command list is not enough, because the play list and sound areas act without
    // sending a command message. Their state is checked directly.
    EXPECT_TRUE(dlg.m_dlgPlayList.isVisible());
    EXPECT_EQ(dlg.m_bSound, 1);
}

TEST_F(Areas, releaseOutsideTheArea_orOnItsRightOrBottomEdge_runsNothing)
{
    const QRect rc = rectOf(5);
    // x + width and y + height are the first pixels outside: with x 100 and width 20, 120 is out
    // and 119 is the last one in. The other two points lie far away and one pixel to the left.
    for (const QPoint& at : {QPoint(rc.x() + rc.width(), rc.y() + 5), QPoint(rc.x() + 5, rc.y() + rc.height()),
                             QPoint(300, 200), QPoint(rc.x() - 1, rc.y())}) {
        press(centre(5));
        release(at);
        EXPECT_EQ(differing(normal(), whole()), 0) << "look restored";
    }
    EXPECT_TRUE(commands.empty());
    press(centre(5));
    release(QPoint(rc.right(), rc.bottom()));
    EXPECT_EQ(commands.size(), 1u) << "the last pixel inside still counts";
}

TEST_F(Areas, doubleClick_runsTheCommandTwice_andTheSecondPressDoesNothingOfItsOwn)
{
    press(centre(5));
    release(centre(5));
    // Qt replaces the second press by this event. It is sent at area 4 on purpose: a hit test
    // would change the current area from 5 to 4.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(centre(4)), QPointF(dlg.mapToGlobal(centre(4))),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dlg, &dbl);
    EXPECT_EQ(dlg.m_iCurAreaIdx, 5) << "no hit test on the double click";
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr) << "no capture";
    EXPECT_EQ(differing(normal(), whole()), 0) << "no pressed look";
    // This release has no press of its own and still runs area 5, the area left over from the
    // first press.
    release(centre(5));
    EXPECT_EQ(commands, (std::vector<WParam>{ID_PLAY_PAUSE, ID_PLAY_PAUSE}));
}

TEST_F(Areas, slidersPlacesAndTheTitleBox_takeNoCaptureAndRunNothing)
{
    // Areas 9, 10 and 22 are found by the hit test but not captured; -1 means that no area lies
    // there.
    const struct { QPoint at; int area; } cases[] = {
        {{480, 470}, 9}, {{515, 470}, 9}, {{540, 470}, 10}, {{300, 445}, 22}, {{300, 15}, -1}, {{5, 200}, -1}};
    for (const auto& c : cases) {
        press(c.at);
        EXPECT_EQ(dlg.m_iCurAreaIdx, c.area) << c.at.x();
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr) << c.at.x();
        EXPECT_EQ(differing(normal(), whole()), 0) << c.at.x();
        release(c.at);
    }
    // The two last presses found nothing, yet the rectangle is not empty. A miss is therefore told
    // by m_iCurAreaIdx being -1, not by m_rcArea.
    EXPECT_EQ(dlg.m_rcArea, rectOf(22)) << "a press that finds nothing leaves the last rectangle tested";
    EXPECT_TRUE(commands.empty());
}

TEST_F(Areas, draggingTheFace_movesTheWindowAndThePlayListFollows_withoutAClick)
{
    const QPoint start = dlg.pos();
    press(QPoint(300, 15));
    // Taken once, before the window moves; mapToGlobal inside the loop would add the distance
    // already travelled. The local position stays at 300, 15, as under a pointer that carries the
    // window along.
    const QPoint global = dlg.mapToGlobal(QPoint(300, 15));
    for (int step = 1; step <= 4; ++step) {
        QMouseEvent move(QEvent::MouseMove, QPointF(300, 15), QPointF(global + QPoint(-10 * step, 5 * step)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&dlg, &move);
    }
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(300, 15), QPointF(global + QPoint(-40, 20)), Qt::LeftButton,
                   Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&dlg, &up);
    // The new position may be reported later by the window system, so it is awaited for up to two
    // seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.pos() == start + QPoint(-40, 20); }, 2000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.m_dlgPlayList.geometry() == QRect(dlg.x() + 579, dlg.y(), 289, 478); }, 2000));
    EXPECT_TRUE(g_trace.isEmpty()) << "the release that ends a move is no click";
}

namespace {

// What the commands of the areas change, seen from outside the window.
struct Outcome {
    bool minimised, window, seekEnabled, playListShown;
    int sound;
    std::size_t playPause;
    bool operator==(const Outcome&) const = default;
};

} // namespace

TEST_F(Areas, eachCommandArea_runsExactlyItsCommand)
{
    // The state right after Create: not minimised, window alive, seek bar enabled, play list
    // shown, sound on, no command sent.
    const Outcome unchanged{false, true, true, true, 1, 0};
    // Area 6 is missing because area 5 covers the same place and is found first. Area 2 ends the
    // window and hides the play list, but leaves the seek bar's enabled flag alone.
    const struct { int area; Outcome expected; } cases[] = {
        {0, unchanged},
        {1, {true, true, true, true, 1, 0}},
        {2, {false, false, true, false, 1, 0}},
        {3, unchanged},
        {4, {false, true, false, true, 1, 0}},
        {5, {false, true, true, true, 1, 1}},
        {7, unchanged},
        {8, {false, true, true, false, 1, 0}},
        {11, {false, true, true, true, 0, 0}},
        {12, unchanged},
    };
    for (const auto& c : cases) {
        // A new window for each case, because the commands leave lasting changes and area 2
        // destroys the window it runs in.
        COrvaneDlg window;
        ASSERT_TRUE(window.Create());
        std::vector<WParam> seen;
        CommandSpy recorder;
        recorder.out = &seen;
        window.installEventFilter(&recorder);
        const QPoint at = centre(c.area);
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, QPointF(at), QPointF(window.mapToGlobal(at)), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(&window, &e);
        }
        // Has to be read before DestroyWindow below, which would change the window and play list
        // members.
        const Outcome got{window.isMinimized(), window.IsWindow() != 0, window.m_sliderPos.isEnabled(),
                          window.m_dlgPlayList.isVisible(), window.m_bSound, seen.size()};
        EXPECT_EQ(got, c.expected) << "area " << c.area;
        EXPECT_EQ(window.m_iCurAreaIdx, c.area);
        window.DestroyWindow();
    }
}

TEST_F(Areas, soundArea_showsTheCrossedOutSpeakerAtOnce_andThePlainOneAgain)
{
    click(centre(11));
    ASSERT_EQ(dlg.m_bSound, 0);
    // No redraw is asked for here; the click itself has to repaint the speaker.
    EXPECT_EQ(differing(state(), rectOf(11)), 0);
    click(centre(11));
    ASSERT_EQ(dlg.m_bSound, 1);
    EXPECT_EQ(differing(normal(), whole()), 0);
    dlg.m_bPause = 1;
    // Two clicks bring m_bSound back to 1, so the crossed-out look that remains comes from the
    // pause alone.
    click(centre(11));
    click(centre(11));
    EXPECT_EQ(differing(state(), rectOf(11)), 0) << "while paused the speaker stays crossed out";
}

TEST_F(Areas, quitArea_destroysTheWindow_andNothingIsDrawnAfterwards)
{
    // Taken before the press, so it shows area 2 unpressed. The comparison at the end therefore
    // also needs the pressed look to be gone before the window is.
    const QImage before = dlg.Face().image();
    click(centre(2));
    EXPECT_FALSE(dlg.IsWindow());
    EXPECT_FALSE(dlg.isVisible());
    // The C++ object outlives its window and can still be sent events. Pause is then switched on
    // so that a redraw would pick picture 138 and show up in the comparison.
    click(centre(4));
    dlg.m_bPause = 1;
    dlg.RedrawWindow();
    EXPECT_EQ(dlg.Face().image(), before);
}

TEST_F(Areas, minimisedWindow_paintsTheIconInTheMiddleInsteadOfTheSkin)
{
    dlg.showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.isMinimized(); }, 2000));
    // Makes a repaint of the skin choose picture 138, while the last check expects the pixels of
    // 129.
    dlg.m_bPause = 1;
    dlg.Face().invalidate();
    dlg.OnPaint();
    EXPECT_FALSE(dlg.Face().hasUpdate());
    const QImage icon = dlg.m_hIcon.pixmap(48).toImage().convertToFormat(QImage::Format_RGB32);
    // Works out to 250, 199. The icon then covers x 250 to 297 and y 199 to 246, clear of the top
    // 150 rows compared at the end; its two opposite corners pin both place and size.
    const QPoint at((579 - 80 + 1) / 2, (478 - 80 + 1) / 2);
    EXPECT_EQ(dlg.Face().image().pixel(at), icon.pixel(0, 0));
    EXPECT_EQ(dlg.Face().image().pixel(at + QPoint(47, 47)), icon.pixel(47, 47));
    EXPECT_EQ(differing(normal(), QRect(0, 0, 579, 150)), 0) << "the skin is not repainted";
}

TEST_F(Areas, aPressOnAButtonThatMovesBecomesADrag_andRunsNoCommand)
{
    const QPoint at = centre(5);
    const QPoint global = dlg.mapToGlobal(at);
    press(at);
    QMouseEvent away(QEvent::MouseMove, QPointF(at), QPointF(global + QPoint(30, 0)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&dlg, &away);
    // Back at the starting point, the release lies inside the area again. Only the remembered drag
    // can keep it from counting as a click.
    QMouseEvent back(QEvent::MouseMove, QPointF(at), QPointF(global), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dlg, &back);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr) << "the move took the mouse";
    release(at);
    EXPECT_TRUE(commands.empty());
    EXPECT_TRUE(g_trace.isEmpty());
    // The drag state must end with its release, or this ordinary click would be swallowed too.
    press(at);
    release(at);
    EXPECT_EQ(commands.size(), 1u) << "the next press is a click again";
}
