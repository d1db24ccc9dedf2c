// The review window on a PostgreSQL catalogue whose server stops and starts again under it:
// a server of the test's own (tests/support/pg-cluster.sh), so that no other test loses its.
#include "CatalogueTime.h"
#include "review/ReviewLists.h"
#include "review/ReviewWindow.h"

#include "NumberedClip.h"
#include "ScratchSuite.h"
#include "ShellCommand.h"
#include "catalogue/Catalogue.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

namespace fs = std::filesystem;
namespace cat = orvane::catalogue;

namespace {

class ReviewRestartTest : public orvane::testing::ScratchSuite {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(ScratchSuite::SetUpTestSuite());
        for (const char* channel : {"ch01", "ch02"}) {
            fs::create_directories(s_tmp + "/export/" + channel);
            ASSERT_TRUE(orvane::testing::makeNumberedClip(s_tmp + "/export/" + channel + "/" + channel + ".mp4", 20, 25,
                                                          "2024-05-01T09:00:00Z"));
        }
    }

    void SetUp() override
    {
        // Short, as a Unix socket's path must be, and open to the server's own user.
        char dir[] = "/tmp/orvane-pgr-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        server = dir;
        fs::permissions(server, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
        ASSERT_EQ(cluster("start"), 0);
        uri = "postgresql:///orvane?host=" + server;
        QSettings().clear();
    }
    void TearDown() override
    {
        window.reset();
        if (!server.empty())
            cluster("stop");  // removes its folder too
    }

    int cluster(const std::string& command) const
    {
        const orvane::testing::Output o =
            orvane::testing::run("tests/support/pg-cluster.sh " + command + " " + server + " 2>&1");
        EXPECT_EQ(o.status, 0) << command << ": " << o.out;
        return o.status;
    }

    // The bookmark dialog, once it shows, gets the note and OK.
    static void answerBookmark(const QString& note)
    {
        auto* timer = new QTimer(qApp);
        QObject::connect(timer, &QTimer::timeout, [timer, note] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            dialog->findChild<QLineEdit*>()->setText(note);
            dialog->accept();
            timer->deleteLater();
        });
        timer->start(10);
    }

    std::vector<std::string> notes() const
    {
        std::vector<std::string> out;
        for (const cat::Bookmark& b : window->bookmarks()->bookmarks())
            out.push_back(b.note);
        return out;
    }

    std::string server;
    std::string uri;
    std::unique_ptr<ReviewWindow> window;
};

// Stopped under the window, the server takes a bookmark typed meanwhile once it is back; the
// window never ends, says the catalogue cannot be reached while it cannot, and hears again
// what another connection adds afterwards.
TEST_F(ReviewRestartTest, aServerRestart_keepsWhatWasTyped_andTheWindowHearsAgain)
{
    window = std::make_unique<ReviewWindow>(QString::fromStdString(s_tmp + "/export"), QString::fromStdString(uri));
    window->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->indexing(); }, 30000));
    window->goTo(at("2024-05-01 09:00:05"));

    ASSERT_EQ(cluster("halt"), 0);
    answerBookmark("typed while the server was away");
    window->addBookmark("ch01", at("2024-05-01 09:00:06"));
    EXPECT_TRUE(window->status().startsWith("The catalogue cannot be reached")) << window->status().toStdString();
    window->goTo(at("2024-05-01 09:00:08"));  // the window goes on meanwhile
    QTest::qWait(50);

    ASSERT_EQ(cluster("resume"), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->status().startsWith("The catalogue"); }, 20000))
        << window->status().toStdString();
    EXPECT_EQ(notes(), std::vector<std::string>{"typed while the server was away"});
    cat::Catalogue other(uri);
    ASSERT_EQ(other.annotations().bookmarks().size(), 1u);  // stored once
    cat::Bookmark b;
    b.atMs = at("2024-05-01 09:00:10");
    b.channel = "ch02";
    b.note = "added elsewhere";
    other.annotations().addBookmark(b);
    EXPECT_TRUE(QTest::qWaitFor([&] { return notes().size() == 2; }, 10000));
}

} // namespace
