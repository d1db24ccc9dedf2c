// The play list by hand on a real X server: xdotool moves the real pointer and types on the
// real keyboard, through the file chooser, drags and header clicks, as a user would.
#include "playlist/DlgPlayList.h"
#include "tests/playlist/PlayerStandIn.h"

#include "res/resource.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPointer>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

QString N(int value) { return QString::number(value); }

// One xdotool command, started once `ready` holds.
struct Step {
    QStringList command;
    std::function<bool()> ready = [] { return true; };
};

// Runs xdotool commands one after another, each started when the one before has ended and
// its own condition holds, and keeps the program's events flowing meanwhile, also through
// the modal loops (chooser, drag) that the commands open on their way. A chooser left open is
// closed after the time limit.
bool Xdo(const std::vector<Step>& steps)
{
    QProcess xdotool;
    std::size_t next = 0;
    bool ok = true;
    bool done = false;
    std::function<void()> startNext = [&] {
        if (done)
            return;
        if (next == steps.size())
            done = true;
        else if (!steps[next].ready())
            QTimer::singleShot(50, startNext);
        else
            xdotool.start(QStringLiteral("xdotool"), steps[next++].command);
    };
    QObject::connect(&xdotool, &QProcess::finished, [&](int code, QProcess::ExitStatus) {
        ok = ok && code == 0;
        QTimer::singleShot(50, startNext);
    });
    QObject::connect(&xdotool, &QProcess::errorOccurred, [&](QProcess::ProcessError) {
        ok = false;
        done = true;
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        ok = false;
        done = true;
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    watchdog.start(30000);
    startNext();
    if (!QTest::qWaitFor([&] { return done; }, 40000))
        ok = false;
    QTest::qWait(200);
    return ok && done;
}
bool Xdo(const QStringList& command) { return Xdo(std::vector<Step>{{command}}); }

// The title of the window that has the keyboard: the one a user's typing reaches.
QString FocusedWindowName()
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {"getwindowfocus", "getwindowname"});
    if (!xdotool.waitForFinished(10000) || xdotool.exitCode() != 0)
        return {};
    return QString::fromUtf8(xdotool.readAllStandardOutput()).trimmed();
}

// Press at `from`, move with the button held in steps to `to` (half way, `key` pressed when
// given), release.
QStringList DragChain(QPoint from, QPoint to, const QString& key = {})
{
    QStringList chain{"mousemove", N(from.x()), N(from.y()), "mousedown", "1", "sleep", "0.2"};
    for (int step = 1; step <= 8; ++step) {
        const QPoint at = from + (to - from) * step / 8;
        chain << "mousemove" << N(at.x()) << N(at.y()) << "sleep" << "0.1";
        if (step == 4 && !key.isEmpty())
            chain << "key" << key << "sleep" << "0.1";
    }
    return chain << "sleep" << "0.2" << "mouseup" << "1";
}

QStringList ClickChain(QPoint at)
{
    return {"mousemove", N(at.x()), N(at.y()), "sleep", "0.1", "click", "1"};
}

// A click on the Add button at `add`; once the chooser takes what is typed, the folder typed
// and entered, and the files typed as the chooser takes several: each quoted, in the order
// wanted.
std::vector<Step> ChooseFiles(QPoint add, const std::function<bool()>& chooserTakesKeys,
                              const QString& folder, const QString& files)
{
    return {{ClickChain(add)},
            {{"type", "--delay", "20", folder + "/"}, chooserTakesKeys},
            {{"key", "Return", "sleep", "0.5"}},
            {{"type", "--delay", "20", files}},
            {{"key", "Return", "sleep", "0.5"}}};
}

class ByHand : public ::testing::Test {
protected:
    void SetUp() override
    {
        owner.Dock(dlg);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
        for (const char* name : {"c.264", "a.mp4", "b.dat"}) {
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }

    // Adds the three files through the Add button and the chooser, by keyboard, and keeps
    // the paths in the order the chooser reports them. That order is the chooser's own: Qt's
    // sorts the selection once its folder listing settles, which it may do before or after
    // the names are typed.
    void AddThroughTheChooser()
    {
        const QPoint add = dlg.m_btnAdd.mapToGlobal(dlg.m_btnAdd.rect().center());
        QPointer<QFileDialog> watched;
        // Shown, its window the one the keyboard reaches, its name field focused.
        const auto chooserTakesKeys = [&] {
            auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!chooser || !chooser->isVisible() || QGuiApplication::focusWindow() != chooser->windowHandle())
                return false;
            auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!name || !name->hasFocus())
                return false;
            if (watched != chooser) {
                watched = chooser;
                QObject::connect(chooser, &QFileDialog::filesSelected,
                                 [this](const QStringList& files) { chosen = files; });
            }
            return true;
        };
        ASSERT_TRUE(Xdo(ChooseFiles(add, chooserTakesKeys, dir.path(), "\"c.264\" \"a.mp4\" \"b.dat\"")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.m_model.GetCount() == 3; }, 5000));
        QStringList sorted = chosen;
        sorted.sort();
        const QStringList all{dir.filePath("a.mp4"), dir.filePath("b.dat"), dir.filePath("c.264")};
        ASSERT_EQ(sorted.join(' ').toStdString(), all.join(' ').toStdString());
    }

    // The first letters of the chosen files, in the chooser's order.
    std::string ChosenNames() const
    {
        std::string names;
        for (const QString& file : chosen)
            names += QFileInfo(file).fileName().left(1).toStdString();
        return names;
    }

    std::string Names() const
    {
        std::string names;
        for (int i = 0; i < dlg.m_model.GetCount(); ++i)
            names += dlg.m_model.GetEntry(i).strName.left(1).toStdString();
        return names;
    }
    QPoint Row(int row)
    {
        QWidget* viewport = dlg.m_listFiles.viewport();
        return viewport->mapToGlobal(dlg.m_listFiles.visualRect(dlg.m_model.index(row, 0)).center());
    }

    QTemporaryDir dir;
    QStringList chosen;
    PlayerStandIn owner;
    CDlgPlayList dlg;
};

} // namespace

TEST_F(ByHand, chooserByKeyboard_thenDragsAndAHeaderClick)
{
    AddThroughTheChooser();
    const std::string order = ChosenNames();
    EXPECT_EQ(Names(), order) << "in the order the chooser reports";
    EXPECT_EQ(dlg.m_model.GetEntry(0).strPath.toStdString(), chosen.at(0).toStdString());

    // The first row below the last one: it goes to the end and is the one selected.
    QWidget* viewport = dlg.m_listFiles.viewport();
    const QPoint belowRows = viewport->mapToGlobal(QPoint(60, viewport->height() - 20));
    const std::string firstToEnd = order.substr(1) + order.substr(0, 1);
    ASSERT_TRUE(Xdo(DragChain(Row(0), belowRows)));
    EXPECT_EQ(Names(), firstToEnd);
    EXPECT_EQ(dlg.m_model.GetSelectedRows(), std::vector<int>{2});
    EXPECT_EQ(dlg.m_pDragImage, nullptr);

    // The last row onto the first, Escape pressed on the way: only the release ends a drag,
    // and the window stays.
    ASSERT_TRUE(Xdo(DragChain(Row(2), Row(0), QStringLiteral("Escape"))));
    EXPECT_EQ(Names(), order);
    EXPECT_TRUE(dlg.isVisible());

    // A row onto the player: it plays, nothing moves.
    ASSERT_TRUE(Xdo(DragChain(Row(1), owner.mapToGlobal(QPoint(300, 200)))));
    EXPECT_EQ(owner.plays, Strings{chosen.at(1).toStdString()});
    EXPECT_EQ(dlg.m_nCurIndex, 1);
    EXPECT_EQ(Names(), order);

    // A row dropped on the Close button changes nothing.
    ASSERT_TRUE(Xdo(DragChain(Row(0), dlg.m_btnClose.mapToGlobal(QPoint(30, 10)))));
    EXPECT_EQ(Names(), order);
    EXPECT_TRUE(dlg.isVisible());

    // A click on the "List" header sorts by name, ascending; out of that order first, so the
    // click has something to do.
    if (Names() == "abc") {
        ASSERT_TRUE(Xdo(DragChain(Row(0), belowRows)));
    }
    ASSERT_NE(Names(), "abc");
    const QHeaderView* header = dlg.m_listFiles.horizontalHeader();
    ASSERT_TRUE(Xdo(ClickChain(header->mapToGlobal(QPoint(30, header->height() / 2)))));
    EXPECT_EQ(Names(), "abc");
}

TEST_F(ByHand, resizeByTheRightAndBottomEdges_layoutFollows)
{
    const QPoint edge = dlg.mapToGlobal(QPoint(dlg.width() - 2, 200));
    ASSERT_TRUE(Xdo(DragChain(edge, edge + QPoint(60, 0))));
    EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.width() == 289 + 60; }, 3000)) << dlg.width();
    const QPoint corner = dlg.mapToGlobal(QPoint(dlg.width() - 2, dlg.height() - 2));
    ASSERT_TRUE(Xdo(DragChain(corner, corner + QPoint(-40, -100))));
    EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.size() == QSize(309, 378); }, 3000))
        << dlg.width() << "x" << dlg.height();
    EXPECT_EQ(dlg.m_listFiles.geometry(), QRect(10, 15, 309 - 20, 378 - 60));
    EXPECT_EQ(dlg.m_btnClose.geometry(), QRect(309 - 10 - 75, 378 - 10 - 21, 75, 21));
}

// The whole program: files added through the play list's chooser, one of them dragged onto
// the player, which plays it.
TEST(Program, rowDraggedOntoThePlayer_plays)
{
    const QString build = qEnvironmentVariable("ORVANE_BUILD_DIR");
    const QString demo = build + "/demo/orvane-demo.mp4";
    if (!QFile::exists(demo))
        GTEST_SKIP() << "no demo recording (the build makes it with ffmpeg)";
    QTemporaryDir dir;
    for (const char* name : {"one.mp4", "two.mp4"})
        ASSERT_TRUE(QFile::copy(demo, dir.filePath(name)));

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LANG", "C");
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(build + "/bin/orvane", {});
    ASSERT_TRUE(program.waitForStarted(10000));

    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint origin(avail.x() + (avail.width() - 579) / 2, avail.y() + (avail.height() - 478) / 2);
    QImage screen;
    const auto grab = [&] {
        screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    };
    // The play list beside the player, 289 x 478: Add at (10, 447), the first row near the top.
    const QPoint list = origin + QPoint(579, 0);
    const QRgb listEmpty = qRgb(229, 232, 239);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        grab();
        return screen.pixel(list + QPoint(100, 100)) == listEmpty;
    }, 15000)) << "the play list never showed";

    // The chooser, a window of the program's, takes what is typed once it has the keyboard:
    // its name field has the focus from the start.
    const auto chooserTakesKeys = [] { return FocusedWindowName() == QLatin1String("Open"); };
    ASSERT_TRUE(Xdo(ChooseFiles(list + QPoint(47, 457), chooserTakesKeys, dir.path(), "\"one.mp4\" \"two.mp4\"")));
    // The first row is the first line in the even rows' colour below the header.
    int firstRow = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        grab();
        for (int y = 20; y < 200 && !firstRow; ++y)
            if (screen.pixel(list + QPoint(100, y)) == qRgb(240, 247, 249))
                firstRow = y;
        return firstRow > 0;
    }, 5000)) << "no rows in the play list";

    const QPoint video = origin + QPoint(300, 200);
    for (int x = 100; x < 500; x += 40)
        EXPECT_EQ(screen.pixel(origin + QPoint(x, 200)) & 0xFFFFFF, 0u) << "nothing plays yet";
    ASSERT_TRUE(Xdo(DragChain(list + QPoint(60, firstRow + 5), video)));

    EXPECT_TRUE(QTest::qWaitFor([&] {
        grab();
        int lit = 0;
        for (int x = 20; x < 560; x += 20)
            lit += (screen.pixel(origin + QPoint(x, 220)) & 0xFFFFFF) != 0;
        return lit > 10;
    }, 10000)) << "the player shows no picture";
    screen.save(build + "/tests/playlist_drop_plays.png");
    program.kill();
    program.waitForFinished(5000);
}

// Enter on a row opens the chooser (the list stays), in the folder files were chosen from
// last, showing the files of its first choice (.264, .mp4, .dat) and hiding other files.
TEST_F(ByHand, enterOnTheList_opensTheChooser_inTheLastFolder_showingItsFirstChoice)
{
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir last;
    for (const char* name : {"x.264", "y.dat", "z.mkv", "z.txt"}) {
        QFile file(last.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QSettings().setValue("playlist/lastFolder", last.path());
    dlg.AddFile(dir.filePath("c.264").toUtf8().constData());

    QStringList shown;
    QString folder;
    const auto chooserListed = [&] {
        auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        auto* view = chooser ? chooser->findChild<QListView*>("listView") : nullptr;
        if (!view || !view->model() || view->model()->rowCount(view->rootIndex()) < 2)
            return false;
        folder = chooser->directory().absolutePath();
        shown.clear();
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
            shown << view->model()->index(row, 0, view->rootIndex()).data().toString();
        chooser->reject();
        return true;
    };
    const auto listTakesKeys = [&] {
        return QGuiApplication::focusWindow() == dlg.windowHandle() && dlg.m_listFiles.hasFocus();
    };
    ASSERT_TRUE(Xdo(std::vector<Step>{{ClickChain(Row(0))},
                                      {{"key", "Return"}, listTakesKeys},
                                      {{"sleep", "0.1"}, [&] { return chooserListed(); }}}));
    shown.sort();
    EXPECT_EQ(shown, (QStringList{"x.264", "y.dat"}));
    EXPECT_EQ(folder, QDir(last.path()).absolutePath());
    EXPECT_TRUE(dlg.isVisible()) << "Enter hid the play list";
    QSettings().remove("playlist/lastFolder");
    QStandardPaths::setTestModeEnabled(false);
}
