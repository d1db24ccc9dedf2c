// The real program ends when the desktop asks, with a recording with sound playing: on the
// termination signals and on a close request from the window manager.
#include "res/SkinLayout.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <xcb/xcb.h>

namespace {

// Starts the player as a child process on a recording, waits until its picture fills the video
// panel, then asks it to end by a signal or by a window manager's close message. The run passes
// when the process exits on its own with code 0 within two seconds. The fixture owns the process
// and each parameter picks one way of asking. The close message goes out over an X connection of
// its own, so the player is reached just as from another desktop program.
const char* const kRecordingWithSound = "../shared/testdata/dvr/xm_nvr_sub_640x360.h264";

xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    // The 0 asks the server to create the atom when it does not exist yet. The reply is allocated
    // by xcb and must be freed here.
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
    // The search covers direct children of the first screen's root, so the player's window must
    // not sit inside a window manager's frame.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t protocols = Atom(c, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = Atom(c, "WM_DELETE_WINDOW");
    const xcb_atom_t utf8 = Atom(c, "UTF8_STRING");
    const xcb_atom_t netName = Atom(c, "_NET_WM_NAME");

    bool sent = false;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    const xcb_window_t* children = tree ? xcb_query_tree_children(tree) : nullptr;
    for (int i = 0; tree && i < xcb_query_tree_children_length(tree) && !sent; ++i) {
        // The length 256 counts 32-bit units, so up to 1024 bytes of title are read. A window that
        // vanishes during the loop gives null replies and is skipped.
        xcb_get_property_reply_t* name = xcb_get_property_reply(
            c, xcb_get_property(c, 0, children[i], netName, utf8, 0, 256), nullptr);
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr);
        if (name && geometry && geometry->width == width &&
            std::string(static_cast<const char*>(xcb_get_property_value(name)),
                        xcb_get_property_value_length(name)) == title) {
            // The zeroed event leaves the unused data words at 0. Format 32 makes the receiver
            // read data32, where the protocol comes first and the timestamp second.
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = children[i];
            event.type = protocols;
            event.data.data32[0] = deleteWindow;
            event.data.data32[1] = XCB_CURRENT_TIME;
            // With an empty event mask the server delivers the event to the client that created
            // the window, whatever events it selected.
            xcb_send_event(c, 0, children[i], XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char*>(&event));
            // Requests wait in a client-side buffer, so the event must be pushed out before the
            // connection closes.
            xcb_flush(c);
            sent = true;
        }
        free(geometry);
        free(name);
    }
    free(tree);
    xcb_disconnect(c);
    return sent;
}

struct EndCase {
    const char* name;
    int signal; // 0: a close request instead
};

class ProgramEnds : public ::testing::TestWithParam<EndCase> {
protected:
    void TearDown() override
    {
        // This also ends a player left running by a failed assertion.
        program.kill();
        program.waitForFinished(5000);
    }

    // Starts the program on the recording and waits until its picture shows in the panel.
    void StartPlaying()
    {
        const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
        const QPoint origin(avail.x() + (avail.width() - skin::kPlayerWidth) / 2,
                            avail.y() + (avail.height() - skin::kPlayerHeight) / 2);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(qEnvironmentVariable("ORVANE_BUILD_DIR") + "/bin/orvane", {kRecordingWithSound});
        ASSERT_TRUE(program.waitForStarted(10000));
        const QRect panel(origin.x() + skin::kVideoPanel.x, origin.y() + skin::kVideoPanel.y,
                          skin::kVideoPanel.w, skin::kVideoPanel.h);
        // Every fourth pixel in both directions is sampled, and the picture counts as shown once
        // fewer than half the samples are pure black. A panel of 320 by 240 would give 4800
        // samples and need fewer than 2400 black ones.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(panel);
            int black = 0;
            for (int y = 0; y < shot.height(); y += 4)
                for (int x = 0; x < shot.width(); x += 4)
                    black += (shot.pixel(x, y) & 0xFFFFFF) == 0;
            return black < (shot.width() / 4) * (shot.height() / 4) / 2;
        }, 20000)) << "the recording does not play";
    }

    QProcess program;
};

TEST_P(ProgramEnds, withExitCodeZero_whilePlayingWithSound)
{
    if (!QFileInfo::exists(kRecordingWithSound))
        GTEST_SKIP() << "the shared test recordings are missing";
    StartPlaying();
    // The close request is retried until the window is found, and sent once, because the wait
    // stops at the first success.
    if (GetParam().signal != 0)
        ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), GetParam().signal), 0);
    else
        ASSERT_TRUE(QTest::qWaitFor([] { return RequestClose("Orvane", skin::kPlayerWidth); }, 5000));

    ASSERT_TRUE(program.waitForFinished(2000)) << "still running 2 s after the request";
    // A process killed by a signal's default action reports CrashExit, so this proves that the
    // program handled the signal itself.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

// The case names become part of the test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Requests, ProgramEnds,
                         ::testing::Values(EndCase{"SIGTERM", SIGTERM}, EndCase{"SIGINT", SIGINT},
                                           EndCase{"SIGHUP", SIGHUP},
                                           EndCase{"WM_DELETE_WINDOW", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
