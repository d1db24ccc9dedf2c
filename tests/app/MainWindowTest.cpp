// The main window's life: construction, start-up, docking of the play list, keys, the end.
#include "app/OrvaneDlg.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "res/resource.h"
#include "tests/support/TraceCapture.h"

#include <QKeyEvent>
#include <QLoggingCategory>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class MainWindow : public ::testing::Test {
protected:
    COrvaneDlg dlg;
    void SetUp() override { ASSERT_TRUE(dlg.Create()); }
};

} // namespace

TEST(MainWindowConstruction, membersStartAsTheWindowExpects)
{
    // A value other than 0, so that the 0 expected below can only come from the constructor and
    // not from a global that was never set.
    g_PlayGlobals.lPort = 100;
    COrvaneDlg dlg;
    EXPECT_EQ(dlg.m_nSpeed, 0);
    EXPECT_EQ(dlg.m_bPause, 0);
    EXPECT_EQ(dlg.m_bSound, 1);
    EXPECT_EQ(dlg.m_iCurAreaIdx, -1);
    EXPECT_EQ(dlg.m_rcArea, QRect());
    EXPECT_EQ(g_PlayGlobals.lPort, 0);
    EXPECT_EQ(dlg.m_sliderPos.m_bProgress, 1);
    EXPECT_EQ(dlg.m_sliderVolume.m_bProgress, 0);
    // The whole buffer is checked, not just the first character.
    EXPECT_TRUE(std::all_of(std::begin(dlg.m_szFile), std::end(dlg.m_szFile), [](char c) { return c == 0; }));
    EXPECT_EQ(dlg.m_pBmpNormal->m_nWidth, 579);
    EXPECT_EQ(dlg.m_pBmpDown->m_nHeight, 478);
    EXPECT_EQ(dlg.m_pBmpState->m_nHeight, 478);
    ASSERT_TRUE(dlg.m_hEndEvent);
    // A wait of 0 ms only asks for the state and does not block.
    EXPECT_FALSE(dlg.m_hEndEvent->wait(0)) << "the end event starts not signalled";
    EXPECT_FALSE(dlg.m_hIcon.isNull());
    // The constructor loads pictures and icon but makes no window; that is left to Create.
    EXPECT_FALSE(dlg.IsWindow());
}

TEST_F(MainWindow, startsCentred_579x478_titledOrvane_andShapedByPicture129)
{
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.size(), QSize(579, 478));
    EXPECT_EQ(dlg.windowTitle(), "Orvane");
    const QRect screen = dlg.screen()->availableGeometry();
    // Centred in the space the desktop leaves free, with halves rounded toward zero: a free area
    // of 1920 x 1080 at 0, 0 gives 670, 301.
    EXPECT_EQ(dlg.pos(), QPoint(screen.x() + (screen.width() - 579) / 2, screen.y() + (screen.height() - 478) / 2));
    EXPECT_EQ(dlg.mask(), dlg.m_pBmpNormal->m_rgn);
    EXPECT_FALSE(dlg.mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(dlg.mask().contains(QPoint(289, 200)));
    EXPECT_FALSE(dlg.windowIcon().isNull());
    // The video panel test relies on this pointer as well and sets it back to null when done.
    EXPECT_EQ(orvane::platform::mainWindow(), nullptr) << "only the application names its main window";
}

TEST_F(MainWindow, faceShowsPicture129AtStart)
{
    // Runs the event loop briefly so that paint events still pending are delivered before the face
    // is read.
    QTest::qWait(10);
    const QImage& face = dlg.Face().image();
    int differing = 0;
    // Every third pixel in both directions is enough here: 193 columns by 160 rows.
    for (int y = 0; y < 478; y += 3)
        for (int x = 0; x < 579; x += 3)
            differing += face.pixel(x, y) != dlg.m_pBmpNormal->m_bitmap.pixel(x, y);
    EXPECT_EQ(differing, 0);
}

TEST_F(MainWindow, controlsLieOnTheTemplatesRectangles_withTheirRangesAndPositions)
{
    const struct { int id; QRect rect; } controls[] = {
        {IDC_VIDEO, {11, 27, 558, 393}}, {IDC_POSITION, {110, 425, 363, 18}}, {IDC_VOLUME, {461, 444, 93, 23}}};
    for (const auto& c : controls) {
        QWidget* w = orvane::platform::dlgItem(&dlg, c.id);
        ASSERT_NE(w, nullptr) << c.id;
        EXPECT_EQ(w->geometry(), c.rect) << c.id;
        EXPECT_TRUE(w->isVisible()) << c.id;
    }
    EXPECT_EQ(orvane::platform::dlgItem(&dlg, IDC_VIDEO), &dlg.m_wndVideo);
    EXPECT_EQ(dlg.m_sliderVolume.minimum(), 0);
    EXPECT_EQ(dlg.m_sliderVolume.maximum(), 65535);
    // Half of 65535, rounded toward zero.
    EXPECT_EQ(dlg.m_sliderVolume.GetPos(), 32767);
    EXPECT_EQ(dlg.m_sliderPos.minimum(), 0);
    EXPECT_EQ(dlg.m_sliderPos.maximum(), 100);
    EXPECT_EQ(dlg.m_sliderPos.GetPos(), 0);
}

TEST_F(MainWindow, playList_isShownDockedAtTheRightEdge_andFollowsMoves)
{
    ASSERT_TRUE(dlg.m_dlgPlayList.isVisible());
    EXPECT_EQ(dlg.m_dlgPlayList.geometry(), QRect(dlg.x() + 579, dlg.y(), 289, 478));

    dlg.move(20, 30);
    // The left edge follows from the window's own: 20 + 579 = 599. The list is moved in answer to
    // the window's move event, which may come later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.m_dlgPlayList.geometry() == QRect(599, 30, 289, 478); }, 2000))
        << "at " << dlg.m_dlgPlayList.geometry().x() << "," << dlg.m_dlgPlayList.geometry().y();

    dlg.OnTogglePlayList();
    EXPECT_FALSE(dlg.m_dlgPlayList.isVisible());
    dlg.move(40, 50);
    // Waiting while the list is still hidden proves that it moves then, and not only when it is
    // shown again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.m_dlgPlayList.geometry() == QRect(619, 50, 289, 478); }, 2000))
        << "a hidden play list moves along";
    dlg.OnTogglePlayList();
    EXPECT_TRUE(dlg.m_dlgPlayList.isVisible());
    EXPECT_EQ(dlg.m_dlgPlayList.geometry(), QRect(619, 50, 289, 478)) << "and shows up at the docked place";
}

TEST(MainWindowDocking, bothRulesGiveHalfTheWidthBesideTheRightEdge)
{
    // 350 + 579 = 929 for the left edge, and 579 / 2 = 289 for the width.
    EXPECT_EQ(COrvaneDlg::PlayListDockRect(QRect(350, 273, 579, 478)), QRect(929, 273, 289, 478));
    EXPECT_EQ(COrvaneDlg::PlayListDockRect(QRect(0, 0, 577, 476)), QRect(577, 0, 288, 476)) << "rounded toward zero";
}

TEST_F(MainWindow, enterEscapeAndF1_doNothing_onTheWindowAndItsControls)
{
    // The slider is tried too because keys go to the focused control first. A plain QDialog would
    // close on Escape.
    for (QWidget* target : {static_cast<QWidget*>(&dlg), static_cast<QWidget*>(&dlg.m_sliderPos)}) {
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_F1}) {
            QTest::keyClick(target, key);
            EXPECT_TRUE(dlg.isVisible()) << key;
            EXPECT_TRUE(dlg.IsWindow()) << key;
        }
    }
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    // True means the key is swallowed, false that it goes on to its target.
    EXPECT_TRUE(dlg.PreTranslateMessage(&dlg, &f1));
    EXPECT_FALSE(dlg.PreTranslateMessage(&dlg, &a));
    const int pos = dlg.m_sliderPos.GetPos();
    // Guards against a filter that swallows too much: the arrow key must still move the slider by
    // one step.
    QTest::keyClick(&dlg.m_sliderPos, Qt::Key_Right);
    EXPECT_EQ(dlg.m_sliderPos.GetPos(), pos + 1) << "other keys still reach the controls";
}

TEST_F(MainWindow, closeRequest_endsTheWindowAndThePlayListGoesWithIt)
{
    dlg.close();
    EXPECT_FALSE(dlg.IsWindow());
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(dlg.m_dlgPlayList.isVisible());
    // A second call is allowed and reports 0.
    EXPECT_EQ(dlg.DestroyWindow(), 0) << "already gone";
}

TEST_F(MainWindow, destroyWindow_endsTheModalRun)
{
    // Fires once the event loop of exec runs. If DestroyWindow did not end that loop, exec would
    // not return and the test would hang.
    QTimer::singleShot(0, &dlg, [this] { dlg.DestroyWindow(); });
    dlg.exec();
    EXPECT_FALSE(dlg.IsWindow());
    EXPECT_FALSE(dlg.m_dlgPlayList.isVisible());
}

namespace {

// Stands for the application's main window: counts the messages it gets.
class MainWindowStandIn : public QWidget {
public:
    std::vector<std::tuple<unsigned, orvane::platform::WParam, orvane::platform::LParam>> got;
    bool event(QEvent* e) override
    {
        // Other events must reach QWidget, or the widget would stop working as one. The cast below
        // depends on this check.
        if (e->type() != static_cast<QEvent::Type>(WM_VIDEOEND))
            return QWidget::event(e);
        auto* m = static_cast<orvane::platform::MessageEvent*>(e);
        got.emplace_back(m->message(), m->wParam(), m->lParam());
        return true;
    }
};

} // namespace

TEST(VideoPanel, passesTheEndOfFileMessageOnToTheMainWindow_withItsTrace)
{
    MainWindowStandIn main;
    orvane::platform::setMainWindow(&main);
    CStaticView panel;
    {
        TraceCapture capture;
        // 7 and 9 are there to be lost: the panel posts a new message with both parameters 0.
        orvane::platform::sendMessage(&panel, WM_VIDEOEND, 7, 9);
    }

    // Still empty although sendMessage has returned, since the posted message waits in the queue
    // until sendPostedEvents delivers it.
    EXPECT_TRUE(main.got.empty()) << "posted, not sent";
    QCoreApplication::sendPostedEvents(&main);
    // Done before the assertions, because a failing ASSERT leaves the test at once and the global
    // would keep pointing at a destroyed local.
    orvane::platform::setMainWindow(nullptr);
    ASSERT_EQ(main.got.size(), 1u);
    EXPECT_EQ(main.got[0], std::make_tuple(unsigned(WM_VIDEOEND), orvane::platform::WParam(0), orvane::platform::LParam(0)));
    EXPECT_EQ(TraceCapture::lines(), QStringList{">>>>>>>>>>>>>>WM_VIDEOEND!!!!!!!!!!!!!!!!!!!!\r\n"});
}
