// The real program on a real X server, started as `orvane FILE...` and driven with real input
// (xdotool): the recording plays in the video panel with its path as the title, the seek bar
// follows it, full screen shows it over the whole screen, Space pauses and resumes it, and the
// program ends, with exit code 0, when the user or the desktop asks (quit button, termination
// signals, a window manager's close), also in full screen and while an end-of-file worker waits.
// That it ends at once, waiting out no delay, is checked on the clock seam (ProgramEndsTest).
// Motion search: a region drawn with Shift and the left button, its hits marked on the seek
// bar, and the N key jumping to them.
#include "app/OrvaneDlg.h"
#include "res/Resources.h"
#include "res/SkinLayout.h"
#include "res/resource.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>
#include <xcb/xcb.h>

namespace {

const char* const kRecording = "../shared/testdata/dvr/ipcam_rtsp_640x480.h264";   // 11.9 s
const char* const kShort = "../shared/testdata/dvr/ipcam_rtsp_2592x1920_high.h264"; // 1.2 s
const char* const kWithSound = "../shared/testdata/dvr/xm_nvr_sub_640x360.h264";

xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

// Sends WM_DELETE_WINDOW to the top-level window titled `title` of the given width (the play
// list carries the same title), as a window manager does when the user closes a window.
// False when there is no such window.
bool RequestClose(const char* title, int width)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t protocols = Atom(c, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = Atom(c, "WM_DELETE_WINDOW");
    const xcb_atom_t utf8 = Atom(c, "UTF8_STRING");
    const xcb_atom_t netName = Atom(c, "_NET_WM_NAME");

    bool sent = false;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    const xcb_window_t* children = tree ? xcb_query_tree_children(tree) : nullptr;
    for (int i = 0; tree && i < xcb_query_tree_children_length(tree) && !sent; ++i) {
        xcb_get_property_reply_t* name = xcb_get_property_reply(
            c, xcb_get_property(c, 0, children[i], netName, utf8, 0, 256), nullptr);
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr);
        if (name && geometry && geometry->width == width &&
            std::string(static_cast<const char*>(xcb_get_property_value(name)),
                        xcb_get_property_value_length(name)) == title) {
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = children[i];
            event.type = protocols;
            event.data.data32[0] = deleteWindow;
            event.data.data32[1] = XCB_CURRENT_TIME;
            xcb_send_event(c, 0, children[i], XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char*>(&event));
            // A round trip before leaving: a server that sees the connection close can drop
            // the requests it has not yet read.
            free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            sent = true;
        }
        free(geometry);
        free(name);
    }
    free(tree);
    xcb_disconnect(c);
    return sent;
}

// How the program is asked to end.
enum class EndRequest { QuitButton, Term, Int, Hup, Close };

class ProgramWithFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* recording : {kRecording, kShort})
            if (!QFileInfo::exists(recording) || !QFileInfo::exists(kWithSound))
                GTEST_SKIP() << "the shared test recordings are missing";
        const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
        origin = QPoint(avail.x() + (avail.width() - skin::kPlayerWidth) / 2,
                        avail.y() + (avail.height() - skin::kPlayerHeight) / 2);
    }
    void TearDown() override
    {
        program.kill();
        program.waitForFinished(5000);
    }

    // Starts the program with the files (relative paths, as a shell passes them); its trace
    // lines go to its standard error when asked for.
    void Start(const QStringList& files, bool traces = false)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (traces)
            env.insert("QT_LOGGING_RULES", "orvane.trace=true");
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(traces ? QProcess::SeparateChannels : QProcess::ForwardedChannels);
        program.start(qEnvironmentVariable("ORVANE_BUILD_DIR") + "/bin/orvane", files);
        ASSERT_TRUE(program.waitForStarted(10000));
    }
    // Waits until the video panel shows a picture; returns the screen then.
    QImage WaitForPicture()
    {
        QImage shot;
        const bool shown = QTest::qWaitFor([&] {
            shot = Grab();
            const QImage panel = Part(shot, skin::kVideoPanel);
            return Count(panel, 0) < panel.width() * panel.height() / 2;
        }, 20000);
        EXPECT_TRUE(shown) << "no picture in the video panel";
        return shot;
    }
    // Real input: xdotool with the given arguments.
    static void Xdotool(const QStringList& args)
    {
        ASSERT_EQ(QProcess::execute("xdotool", args), 0) << args.join(' ').toStdString();
    }
    // Asks the running program to end, and checks that it does with exit code 0.
    void EndAndExpectExit(EndRequest request)
    {
        const auto pid = static_cast<pid_t>(program.processId());
        switch (request) {
        case EndRequest::QuitButton: ClickAt(CentreOf(kAreaQuit)); break;
        case EndRequest::Term: ASSERT_EQ(::kill(pid, SIGTERM), 0); break;
        case EndRequest::Int: ASSERT_EQ(::kill(pid, SIGINT), 0); break;
        case EndRequest::Hup: ASSERT_EQ(::kill(pid, SIGHUP), 0); break;
        case EndRequest::Close:
            ASSERT_TRUE(QTest::qWaitFor([] { return RequestClose("Orvane", skin::kPlayerWidth); }, 5000));
            break;
        }
        ASSERT_TRUE(program.waitForFinished(30000)) << "the program hangs";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
    }
    QPoint CentreOf(int area) const
    {
        const skin::Rect& rc = skin::kAreas[area];
        return origin + QPoint(rc.x + rc.w / 2, rc.y + rc.h / 2);
    }
    static void ClickAt(const QPoint& at, int clicks = 1)
    {
        Xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "--repeat",
                 QString::number(clicks), "--delay", "60", "1"});
    }
    void Save(const QImage& shot, const QString& name) const
    {
        shot.save(qEnvironmentVariable("ORVANE_BUILD_DIR") + "/tests/" + name);
    }

    // True when the screen, or its part `rc`, stays the same for `ms`.
    bool StillFor(int ms, const std::optional<skin::Rect>& rc = std::nullopt) const
    {
        const auto shot = [&] { return rc ? Part(Grab(), *rc) : Grab(); };
        const QImage before = shot();
        QTest::qWait(ms);
        return Differing(before, shot()) == 0;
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
    // Pixels of `a` with the given colour.
    static int Count(const QImage& a, QRgb colour)
    {
        int count = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                count += (a.pixel(x, y) & 0xFFFFFF) == colour;
        return count;
    }
    // Pixels of `a` that differ from the same pixel of `b`, as a fraction.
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
    Start({kRecording});
    const QImage skinFace = res::loadBitmap(IDB_SKIN_NORMAL).convertToFormat(QImage::Format_RGB32);
    const QImage skinPanel = skinFace.copy(skin::kVideoPanel.x, skin::kVideoPanel.y,
                                           skin::kVideoPanel.w, skin::kVideoPanel.h);
    const QImage first = WaitForPicture();
    QImage second;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return Differing(Part(first, skin::kVideoPanel), Part(second = Grab(), skin::kVideoPanel)) > 0.01;
    }, 10000)) << "the picture does not move";
    Save(second, "program_plays.png");

    EXPECT_GT(Differing(Part(second, skin::kVideoPanel), skinPanel), 0.9)
        << "the video field shows the skin, not the recording";

    // The title: the path, made absolute, drawn in the title colour.
    const QByteArray path = QFileInfo(kRecording).absoluteFilePath().toUtf8();
    const skin::Rect& box = skin::kAreas[kAreaFileInformation];
    const int skinTitlePixels =
        Count(skinFace.copy(box.x, box.y, box.w, box.h), kTitleTextColor);
    EXPECT_GT(Count(Part(second, box), kTitleTextColor), skinTitlePixels + 200)
        << "no title text for " << TitleText(path.constData());
}

// The column where the seek bar's thumb stands: the columns that differ most from the bar's
// usual look, row by row.
double ThumbColumn(const QImage& bar)
{
    std::vector<int> score(bar.width(), 0);
    for (int y = 0; y < bar.height(); ++y) {
        std::vector<int> grey(bar.width());
        for (int x = 0; x < bar.width(); ++x)
            grey[x] = qGray(bar.pixel(x, y));
        std::vector<int> sorted = grey;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        const int usual = sorted[sorted.size() / 2];
        for (int x = 0; x < bar.width(); ++x)
            score[x] += std::abs(grey[x] - usual);
    }
    const int most = *std::max_element(score.begin(), score.end());
    double sum = 0;
    int n = 0;
    for (int x = 0; x < bar.width(); ++x)
        if (score[x] * 2 > most) {
            sum += x;
            ++n;
        }
    return n ? sum / n : -1;
}

TEST_F(ProgramWithFile, theSeekBarFollowsPlayback)
{
    Start({kRecording});
    WaitForPicture();
    const QImage before = Grab();
    QElapsedTimer clock;
    clock.start();
    const double from = ThumbColumn(Part(before, skin::kPositionSlider));
    // 3 s of an 11.9 s file: a quarter of the bar's travel, which a busy machine may take
    // longer to play, but no machine less.
    QImage after;
    double to = from;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (to = ThumbColumn(Part(after = Grab(), skin::kPositionSlider))) - from > 80; },
                                30000))
        << "the thumb stood at " << from << ", then at " << to;
    const double seconds = clock.elapsed() / 1000.0;
    Save(before, "seek_bar_before.png");
    Save(after, "seek_bar_after.png");
    // At most the time that passed (and the seek bar's half-second poll), on a bar whose thumb
    // travels 363 - 45 pixels; a raw stream's bar shows the place by bytes, which keyframes
    // spread unevenly over the time.
    EXPECT_LT(to - from, (seconds + 0.5) / 11.9 * (363 - 45) + 45)
        << "the thumb ran " << to - from << " pixels in " << seconds << " s";
}

TEST_F(ProgramWithFile, fullScreen_showsThePictureOverTheWholeScreen_andADoubleClickBringsItBack)
{
    Start({kRecording});
    WaitForPicture();
    const QImage skinFace = res::loadBitmap(IDB_SKIN_NORMAL).convertToFormat(QImage::Format_RGB32);
    const skin::Rect& stop = skin::kAreas[kAreaStop];
    // How much of the stop button's place differs from the skin: 0 while the player shows.
    const auto playerHidden = [&](const QImage& shot) {
        return Differing(Part(shot, stop), skinFace.copy(stop.x, stop.y, stop.w, stop.h));
    };
    const QRect screen = QGuiApplication::primaryScreen()->geometry();

    ClickAt(CentreOf(kAreaFull));
    QImage full;
    ASSERT_TRUE(QTest::qWaitFor([&] { return playerHidden(full = Grab()) > 0.5; }, 10000))
        << "the player still shows";
    // Beside the player's place, where the empty screen was black, the picture shows too, and
    // it moves.
    const auto beside = [&](const QImage& shot) {
        return shot.copy(0, screen.height() / 8, origin.x(), screen.height() * 3 / 4);
    };
    const auto besideBlack = [&](const QImage& shot) {
        const QImage part = beside(shot);
        return Count(part, 0) > part.width() * part.height() / 10;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return !besideBlack(full = Grab()); }, 10000)) << "not over the whole screen";
    Save(full, "full_screen.png");
    EXPECT_TRUE(QTest::qWaitFor([&] { return Differing(Grab(), full) > 0.05; }, 10000)) << "the picture stands still";

    ClickAt(screen.center(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return playerHidden(Grab()) == 0; }, 10000))
        << "the player did not come back";
    const QImage back = Grab();
    Save(back, "full_screen_back.png");
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return Differing(Part(Grab(), skin::kVideoPanel), Part(back, skin::kVideoPanel)) > 0.05;
    }, 10000)) << "the panel's picture does not move on";

    // Esc and Enter end it too.
    for (const char* key : {"Escape", "Return"}) {
        ClickAt(CentreOf(kAreaFull));
        ASSERT_TRUE(QTest::qWaitFor([&] { return playerHidden(Grab()) > 0.5; }, 10000));
        Xdotool({"key", key});
        EXPECT_TRUE(QTest::qWaitFor([&] { return playerHidden(Grab()) == 0; }, 10000))
            << key << " did not end full screen";
    }
}

TEST_F(ProgramWithFile, quitButtonOrSignalWhileAnEndOfFileWorkerWaits_endsTheProgramAtOnce)
{
    for (const EndRequest request : {EndRequest::QuitButton, EndRequest::Term}) {
        SCOPED_TRACE(request == EndRequest::QuitButton ? "quit button" : "SIGTERM");
        Start({kShort, kRecording}, true);
        QByteArray traced;
        // The short file ends within about a second; its worker then waits up to 8 s for the stall.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            traced += program.readAllStandardError();
            return traced.contains("OnVideoEnd!!!");
        }, 20000)) << "no end of file";
        ASSERT_FALSE(traced.contains("Video File End")) << "the worker no longer waits";
        EndAndExpectExit(request);
        traced += program.readAllStandardError();
        EXPECT_FALSE(traced.contains("Video File End")) << "the worker acted after the window had gone";
    }
}

TEST_F(ProgramWithFile, terminationSignal_endsTheProgramInFullScreen)
{
    Start({kWithSound});
    WaitForPicture();
    const QImage skinFace = res::loadBitmap(IDB_SKIN_NORMAL).convertToFormat(QImage::Format_RGB32);
    const skin::Rect& stop = skin::kAreas[kAreaStop];
    ClickAt(CentreOf(kAreaFull));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return Differing(Part(Grab(), stop), skinFace.copy(stop.x, stop.y, stop.w, stop.h)) > 0.5;
    }, 10000)) << "no full screen";
    EndAndExpectExit(EndRequest::Term);
}

TEST_F(ProgramWithFile, spaceKey_pausesThePicture_andResumesIt)
{
    Start({kRecording});
    WaitForPicture();
    // A click on the video takes the keyboard and runs nothing.
    ClickAt(origin + QPoint(skin::kVideoPanel.x + 200, skin::kVideoPanel.y + 200));
    const auto stillFor = [&](int ms) { return StillFor(ms, skin::kVideoPanel); };

    Xdotool({"key", "space"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return stillFor(300); }, 5000)) << "Space does not pause";
    EXPECT_TRUE(stillFor(1000)) << "the paused picture moves";

    Xdotool({"key", "space"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !stillFor(300); }, 5000)) << "Space does not resume";
}

// Motion search with real input: Shift and the left button drag a region on the video, the
// whole file is searched, its hits show as marks on the seek bar, and N jumps to the next one.
// The recording (tests/support/make_test_media.cpp) has motion in the region at 4.5-9 s and 13-17 s.
TEST_F(ProgramWithFile, motionSearch_regionDrawnWithShift_marksTheHits_andNJumpsToTheNext)
{
    const QString clip = qEnvironmentVariable("ORVANE_BUILD_DIR") + "/media/motion_k2.264";
    ASSERT_TRUE(QFileInfo::exists(clip)) << clip.toStdString();
    Start({clip}, true);
    WaitForPicture();
    Xdotool({"key", "space"});
    // The 320 x 240 picture fills the panel's height: 393 / 240 panel pixels a source pixel,
    // 17 px bars at the sides. The region x 20..170, y 40..190:
    const QPoint panel = origin + QPoint(skin::kVideoPanel.x, skin::kVideoPanel.y);
    const QPoint a = panel + QPoint(50, 65), b = panel + QPoint(295, 311);
    Xdotool({"mousemove", QString::number(a.x()), QString::number(a.y()), "keydown", "shift", "mousedown", "1",
             "mousemove", QString::number((a.x() + b.x()) / 2), QString::number((a.y() + b.y()) / 2), "mousemove",
             QString::number(b.x()), QString::number(b.y()), "mouseup", "1", "keyup", "shift"});
    QByteArray traced;
    const auto tracedAs = [&](const char* text) {
        return QTest::qWaitFor([&] {
            traced += program.readAllStandardError();
            return traced.contains(text);
        }, 30000);
    };
    ASSERT_TRUE(tracedAs("motion search ended")) << traced.toStdString();
    const QRegularExpressionMatch region =
        QRegularExpression("motion search: x (\\d+) y (\\d+) w (\\d+) h (\\d+)").match(QString::fromUtf8(traced));
    ASSERT_TRUE(region.hasMatch());
    const int expected[] = {20, 40, 150, 150};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(region.captured(i + 1).toInt(), expected[i], 2) << "the region in source pixels, part " << i;
    EXPECT_TRUE(traced.contains("motion search ended: 2 hits")) << traced.toStdString();

    // The marked columns: from the first hit's start to the second's end, 4.4 s to 17 s of 39.5 s.
    QImage marked, bar;
    int first = -1, last = -1;
    const auto marks = [&] {
        bar = Part(marked = Grab(), skin::kPositionSlider);
        first = last = -1;
        for (int x = 0; x < bar.width(); ++x)
            for (int y = 0; y < bar.height(); ++y)
                if ((bar.pixel(x, y) & 0xFFFFFF) == 0x00E6FF) {
                    first = first < 0 ? x : first;
                    last = x;
                }
        return first >= 0;
    };
    ASSERT_TRUE(QTest::qWaitFor(marks, 10000)) << "no marks on the seek bar";
    Save(marked, "motion_marks.png");
    EXPECT_NEAR(double(first) / bar.width(), 4.4 / 39.5, 0.05);
    EXPECT_NEAR(double(last) / bar.width(), 17.0 / 39.5, 0.05);

    // The thumb, above the marks: paused near the start, then at the first hit.
    const auto thumb = [&] {
        const QImage shot = Part(Grab(), skin::kPositionSlider);
        return ThumbColumn(shot.copy(0, 0, shot.width(), shot.height() * 3 / 4)) / shot.width();
    };
    const double before = thumb();
    Xdotool({"key", "n"});
    ASSERT_TRUE(tracedAs("motion jump: 4.40")) << traced.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return thumb() > before + 0.05; }, 5000))
        << "the thumb stands at " << thumb() << " of the bar, was at " << before;
    EXPECT_NEAR(thumb(), 4.4 / 39.5, 0.06);
}

// The player's panel shows a message: black, with some white text.
bool ShowsMessage(const QImage& panel)
{
    int black = 0, white = 0;
    for (int y = 0; y < panel.height(); ++y)
        for (int x = 0; x < panel.width(); ++x) {
            const QRgb p = panel.pixel(x, y) & 0xFFFFFF;
            black += p == 0;
            white += qGray(p) > 200;
        }
    return black > panel.width() * panel.height() * 9 / 10 && white > 50;
}

TEST_F(ProgramWithFile, aFileThatDoesNotOpen_betweenTwoGoodOnes_saysWhy_andTheListGoesOn)
{
    QTemporaryDir dir;
    QFile unsupported(dir.filePath("b.psf"));
    ASSERT_TRUE(unsupported.open(QIODevice::WriteOnly));
    unsupported.write(QByteArray(4096, 'x'));
    unsupported.close();
    Start({kShort, unsupported.fileName(), kRecording});
    WaitForPicture();
    QImage message;
    // The short file ends; some ten seconds later the list goes on to the file that fails.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShowsMessage(Part(message = Grab(), skin::kVideoPanel)); }, 30000))
        << "no message for the file that does not open";
    Save(message, "program_open_failed.png");
    EXPECT_TRUE(WaitForPicture().width() > 0);
    EXPECT_FALSE(ShowsMessage(Part(Grab(), skin::kVideoPanel))) << "the next file plays";
}

TEST_F(ProgramWithFile, arrowKeys_seekFiveSeconds_withoutTheFocusOnTheBar)
{
    Start({kRecording});
    WaitForPicture();
    ClickAt(origin + QPoint(skin::kVideoPanel.x + 200, skin::kVideoPanel.y + 200));
    Xdotool({"key", "space"});
    const auto thumb = [&] { return ThumbColumn(Part(Grab(), skin::kPositionSlider)); };
    // Paused once the bar stands through more than one of its half-second polls.
    ASSERT_TRUE(QTest::qWaitFor([&] { return StillFor(700, skin::kPositionSlider); }, 10000)) << "Space does not pause";
    const double before = thumb();
    // 5 s of an 11.9 s file, on a bar whose thumb travels 363 - 45 pixels; the bar of a raw
    // stream shows the place by bytes, which keyframes spread unevenly over the time.
    const double fiveSeconds = 5 / 11.9 * (363 - 45);
    Xdotool({"key", "Right"});
    double after = before;
    (void)QTest::qWaitFor([&] { return std::abs((after = thumb()) - before - fiveSeconds) <= 45; }, 10000);
    EXPECT_NEAR(after - before, fiveSeconds, 45) << before << " -> " << after;
    Xdotool({"key", "Left"});
    double back = after;
    (void)QTest::qWaitFor([&] { return std::abs((back = thumb()) - before) <= 45; }, 10000);
    EXPECT_NEAR(back, before, 45);
}

class ProgramEnds : public ProgramWithFile, public ::testing::WithParamInterface<EndRequest> {};

TEST_P(ProgramEnds, whilePlayingWithSound)
{
    Start({kWithSound});
    WaitForPicture();
    EndAndExpectExit(GetParam());
}

std::string RequestName(const ::testing::TestParamInfo<EndRequest>& info)
{
    const char* const names[] = {"QuitButton", "SIGTERM", "SIGINT", "SIGHUP", "WM_DELETE_WINDOW"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Requests, ProgramEnds,
                         ::testing::Values(EndRequest::Term, EndRequest::Int, EndRequest::Hup,
                                           EndRequest::Close),
                         RequestName);

} // namespace
