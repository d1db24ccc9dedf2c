// The play list window through its own actions: layout, keys, menu, double click, the file
// chooser, dropped files, sorting by a header, the drag's moves and highlights, and the look
// of the rows. A stand-in for the player window owns it and records the play requests.
#include "playlist/DlgPlayList.h"
#include "tests/playlist/PlayerStandIn.h"

#include "res/resource.h"
#include "tests/support/TraceCapture.h"

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Runs `act` on the next modal dialog or popup that opens, while `open` waits for it.
void WhenOpened(const std::function<QWidget*()>& find, const std::function<void(QWidget*)>& act)
{
    // The timer fires inside the nested event loop that a modal dialog or popup runs, so this must
    // be called before the step that opens the window. Nothing else ends the polling: if the
    // window doesn't open, the timer goes on firing. `find` and `act` are copied, but test locals
    // that `act` captures by reference must still be alive when it runs.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, find, act] {
        if (QWidget* w = find()) {
            // Stopping comes before `act`, which may process events itself: a timer still running
            // could find the same window and call `act` a second time.
            timer->stop();
            timer->deleteLater();
            act(w);
        }
    });
    timer->start(10);
}

class PlayListWindow : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body. The tests aim clicks and screen points at laid-out
    // rows and compare grabbed pixels, so they need the window really on screen first.
    void SetUp() override
    {
        owner.Dock(dlg);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    }

    void Add(const Strings& paths)
    {
        for (const std::string& path : paths)
            dlg.AddFile(path.c_str());
    }
    // One entry per character: 'A' becomes the path "/v/A", whose entry name is "A".
    void AddNames(const std::string& names)
    {
        for (char name : names)
            dlg.AddFile(("/v/" + std::string(1, name)).c_str());
    }
    // Names are joined in model order with no separator. With the one-letter names from AddNames a
    // position in the string is also a row number, which several tests use as `Names()[row]`.
    std::string Names() const
    {
        std::string names;
        for (int i = 0; i < dlg.m_model.GetCount(); ++i)
            names += dlg.m_model.GetEntry(i).strName.toStdString();
        return names;
    }
    // Column 0 gives the entry names; any other number gives the full paths.
    Strings Column(int column) const
    {
        Strings texts;
        for (int i = 0; i < dlg.m_model.GetCount(); ++i) {
            const PlayListEntry& entry = dlg.m_model.GetEntry(i);
            texts.push_back((column == 0 ? entry.strName : entry.strPath).toStdString());
        }
        return texts;
    }
    // Selected rows as the view shows them.
    std::vector<int> ShownSelected() const
    {
        // Asks the view's selection model rather than the model's own selection list, so the
        // result would show it if the two ever parted.
        std::vector<int> rows;
        for (int i = 0; i < dlg.m_model.GetCount(); ++i)
            if (dlg.m_listFiles.selectionModel()->isSelected(dlg.m_model.index(i, 0)))
                rows.push_back(i);
        return rows;
    }
    QWidget* Viewport() { return dlg.m_listFiles.viewport(); }
    // Viewport coordinates of the middle of the row's first cell, as mouse events sent to the
    // viewport need them. RowScreen gives the same point in screen coordinates, which the drag's
    // OnMouseMove takes.
    QPoint RowPoint(int row) { return dlg.m_listFiles.visualRect(dlg.m_model.index(row, 0)).center(); }
    QPoint RowScreen(int row) { return Viewport()->mapToGlobal(RowPoint(row)); }
    // A screen point five pixels above the bottom of the list. It lies below the rows only while
    // they don't fill the viewport, so it suits tests with few entries.
    QPoint BelowRows() { return Viewport()->mapToGlobal(QPoint(40, Viewport()->height() - 5)); }
    // With extended selection a plain click replaces the selection, and a click with Control adds
    // or removes the one row.
    void ClickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseClick(Viewport(), Qt::LeftButton, modifiers, RowPoint(row));
    }
    std::vector<int> Hilited() const
    {
        std::vector<int> rows;
        for (int i = 0; i < dlg.m_model.GetCount(); ++i)
            if (dlg.m_model.GetEntry(i).bDropHilited)
                rows.push_back(i);
        return rows;
    }

    // Members are destroyed in reverse order, so the window goes before its owner. Keep this
    // order: a Qt parent deletes the children it still has, and `dlg` is a member that must not be
    // deleted that way.
    PlayerStandIn owner;
    CDlgPlayList dlg;
};

TEST_F(PlayListWindow, templateControls_columnsAndListStyle)
{
    EXPECT_EQ(dlg.m_btnAdd.text(), "Add");
    EXPECT_EQ(dlg.m_btnClose.text(), "Close");
    EXPECT_TRUE(dlg.m_btnAdd.isDefault());
    EXPECT_EQ(dlg.m_btnAdd.size(), QSize(75, 21));
    const QHeaderView* header = dlg.m_listFiles.horizontalHeader();
    EXPECT_EQ(dlg.m_model.headerData(0, Qt::Horizontal).toString(), "List");
    EXPECT_EQ(dlg.m_model.headerData(1, Qt::Horizontal).toString(), "File");
    EXPECT_EQ(header->sectionSize(0), 128);
    EXPECT_EQ(header->sectionSize(1), 512);
    EXPECT_FALSE(header->isSortIndicatorShown());
    EXPECT_TRUE(dlg.m_listFiles.showGrid());
    EXPECT_EQ(dlg.m_listFiles.selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(dlg.m_listFiles.selectionMode(), QAbstractItemView::ExtendedSelection);
    // Sharing one selection lets the other tests select rows through `m_model.SetSelected` and
    // read them back through the view.
    EXPECT_EQ(dlg.m_listFiles.selectionModel(), dlg.m_model.selectionModel())
        << "the view shows the model's own selection";
}

TEST_F(PlayListWindow, layout_followsTheClientSize)
{
    struct Case {
        QSize client;
        QRect list, add, close;
    };
    // Margins are 10 at the sides and 15 at the top, and the buttons keep 10 from the bottom and
    // the sides. For 289 x 478 the list is 289 - 20 = 269 wide and 478 - 60 = 418 high, the
    // buttons sit at y = 478 - 10 - 21 = 447, and Close at x = 289 - 10 - 75 = 204.
    const Case cases[] = {
        {{289, 478}, {10, 15, 269, 418}, {10, 447, 75, 21}, {204, 447, 75, 21}},
        {{300, 500}, {10, 15, 280, 440}, {10, 469, 75, 21}, {215, 469, 75, 21}},
    };
    for (const Case& c : cases) {
        dlg.resize(c.client);
        EXPECT_EQ(dlg.m_listFiles.geometry(), c.list);
        EXPECT_EQ(dlg.m_btnAdd.geometry(), c.add);
        EXPECT_EQ(dlg.m_btnClose.geometry(), c.close);
    }
}

TEST_F(PlayListWindow, deleteKey_deletesTheShownSelection_tracesBoth_currentStaysOnItsFile)
{
    AddNames("ABCDEF");
    // The current entry is E. Deleting B and D takes two rows from above it, so its index has to
    // go from 4 to 2.
    dlg.m_nCurIndex = 4;
    ClickRow(1);
    ClickRow(3, Qt::ControlModifier);
    EXPECT_EQ(dlg.m_model.GetSelectedRows(), (std::vector<int>{1, 3}));

    TraceCapture trace;
    QTest::keyClick(&dlg.m_listFiles, Qt::Key_Delete);
    EXPECT_EQ(Names(), "ACEF");
    EXPECT_EQ(dlg.m_nCurIndex, 2) << "still E";
    EXPECT_TRUE(ShownSelected().empty());
    EXPECT_EQ(TraceCapture::lines(), (QStringList{"WM_KEYDOWN\r\n", "VK_DELETE\r\n"}));

    // `lines()` is static, and the check below lists just the two keys sent from here on, so a new
    // capture has to start from an empty list although `trace` is still in scope.
    TraceCapture others;
    QTest::keyClick(&dlg.m_listFiles, Qt::Key_A);
    dlg.m_btnClose.setFocus();
    QTest::keyClick(&dlg.m_btnClose, Qt::Key_Right);
    EXPECT_EQ(TraceCapture::lines(), (QStringList{"WM_KEYDOWN\r\n", "WM_KEYDOWN\r\n"}))
        << "every key once, whichever control has it";
}

TEST_F(PlayListWindow, contextMenu_deletesWithAdjustment_orOpensNotBelowTheRows)
{
    AddNames("ABCDEF");
    // E is current, with B and F selected. Deleting F, below E, leaves the index at 4; deleting B,
    // above it, lowers it to 3.
    dlg.m_nCurIndex = 4;
    ClickRow(1);
    ClickRow(5, Qt::ControlModifier);
    QString item;
    // Set up before the right click, because the checks straight after the click expect the menu
    // to have been answered by the time it returns.
    WhenOpened([] { return QApplication::activePopupWidget(); }, [&](QWidget* w) {
        auto* menu = qobject_cast<QMenu*>(w);
        item = menu->actions().at(0)->text();
        menu->setActiveAction(menu->actions().at(0));
        QTest::keyClick(menu, Qt::Key_Return);
    });
    // The right click keeps the selection it lands in; the menu's entry goes, then the rest.
    QTest::mouseClick(Viewport(), Qt::RightButton, Qt::NoModifier, RowPoint(5));
    EXPECT_EQ(item, QString::fromUtf8("删除"));
    EXPECT_EQ(Names(), "ACDE");
    EXPECT_EQ(dlg.m_nCurIndex, 3) << "every deletion above it adjusts it: still E";

    ClickRow(0);
    // The current entry is now D. Dismissing the menu leaves it at 2, and deleting A in the last
    // round moves it to 1.
    dlg.m_nCurIndex = 2;
    WhenOpened([] { return QApplication::activePopupWidget(); },
               [](QWidget* w) { static_cast<QMenu*>(w)->close(); });
    QTest::mouseClick(Viewport(), Qt::RightButton, Qt::NoModifier, RowPoint(0));
    EXPECT_EQ(Names(), "ACDE") << "a dismissed menu changes nothing";

    WhenOpened([] { return QApplication::activePopupWidget(); }, [&](QWidget* w) {
        auto* menu = static_cast<QMenu*>(w);
        menu->setActiveAction(menu->actions().at(0));
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QTest::mouseClick(Viewport(), Qt::RightButton, Qt::NoModifier, RowPoint(0));
    EXPECT_EQ(Names(), "CDE");
    EXPECT_EQ(dlg.m_nCurIndex, 1);

    // Three entries are left, so -1 is no row and 3 is one past the last. No WhenOpened is waiting
    // here, so a menu that did open would have nobody to close it.
    dlg.OnListRClick(-1);
    dlg.OnListRClick(3);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "no menu below the last entry";
}

TEST_F(PlayListWindow, doubleClick_playsTheEntry_notBelowTheRows)
{
    AddNames("ABC");
    QTest::mouseDClick(Viewport(), Qt::LeftButton, Qt::NoModifier, RowPoint(2));
    EXPECT_EQ(owner.plays, Strings{"/v/C"});
    EXPECT_EQ(dlg.m_nCurIndex, 2);
    // The point comes back as a screen position and is mapped into the viewport again, since the
    // click is sent there. The count staying at 1 shows that no second play request was made.
    QTest::mouseDClick(Viewport(), Qt::LeftButton, Qt::NoModifier,
                       Viewport()->mapFromGlobal(BelowRows()));
    EXPECT_EQ(owner.plays.size(), 1u);
}

TEST_F(PlayListWindow, playNext_selectsItsRow_keepsTheSelection_andDoesNotScroll)
{
    AddNames("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    ClickRow(0);
    // Y, row 24, is current, so the next entry is Z in row 25. It must join the clicked row 0 in
    // the selection, and the list must stay where the user left it.
    dlg.m_nCurIndex = 24;
    const int scrolled = dlg.m_listFiles.verticalScrollBar()->value();
    dlg.PlayNext();
    EXPECT_EQ(ShownSelected(), (std::vector<int>{0, 25}));
    EXPECT_EQ(dlg.m_listFiles.verticalScrollBar()->value(), scrolled);
}

TEST_F(PlayListWindow, addButton_chooserAddsChosenFilesInOrder_windowStaysOpen)
{
    QTemporaryDir dir;
    // The files have to exist: a chooser in ExistingFiles mode refuses to accept names it can't
    // find. Opening for writing creates them empty.
    for (const char* name : {"b.264", "a.mp4", "c.dat"}) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QStringList filters;
    QString chooserFilter;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    // The cast makes `find` return null for any other modal widget, so polling goes on until the
    // chooser itself is active.
    WhenOpened([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); },
               [&](QWidget* w) {
                   auto* chooser = static_cast<QFileDialog*>(w);
                   filters = chooser->nameFilters();
                   chooserFilter = chooser->selectedNameFilter();
                   mode = chooser->fileMode();
                   chooser->setDirectory(dir.path());
                   // Typing into the line edit works only with Qt's own dialog, as a native one
                   // has no such child. The quoted names are in neither alphabetical nor creation
                   // order, so the result shows that the typed order is kept.
                   chooser->findChild<QLineEdit*>()->setText("\"c.dat\" \"b.264\" \"a.mp4\"");
                   // `accept` is protected in QFileDialog but public in QDialog. It is virtual, so
                   // the call through the base still runs the chooser's own version.
                   static_cast<QDialog*>(chooser)->accept();
               });
    QTest::mouseClick(&dlg.m_btnAdd, Qt::LeftButton);
    EXPECT_EQ(filters, (QStringList{"H264 Files (*.264 *.mp4 *.dat)", QString::fromUtf8("所有文件 (*)"),
                                    "Recordings (*.264 *.h264 *.h265 *.dat *.mp4 *.mkv *.mov *.ts *.mpg)"}));
    EXPECT_EQ(chooserFilter, filters.front()) << "the first choice is the chooser's at first";
    EXPECT_EQ(mode, QFileDialog::ExistingFiles);
    EXPECT_EQ(Names(), "c.datb.264a.mp4");
    EXPECT_EQ(Column(1).at(0), dir.filePath("c.dat").toStdString());
    EXPECT_TRUE(dlg.isVisible());

    WhenOpened([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); },
               [](QWidget* w) { static_cast<QFileDialog*>(w)->reject(); });
    // The key goes to the list, not to a button: Enter there has to reach Add, the default button.
    QTest::keyClick(&dlg.m_listFiles, Qt::Key_Return);
    EXPECT_EQ(dlg.m_model.GetCount(), 3) << "Enter opens the chooser; cancelled, it adds nothing";
}

TEST_F(PlayListWindow, closeAndEscape_hide_andKeepTheEntries)
{
    AddNames("AB");
    QTest::mouseClick(&dlg.m_btnClose, Qt::LeftButton);
    EXPECT_FALSE(dlg.isVisible());
    // Shown again so that Escape has a visible window to hide; the entries must outlast both ways
    // of closing.
    dlg.show();
    QTest::keyClick(&dlg.m_listFiles, Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(Names(), "AB");
}

TEST_F(PlayListWindow, droppedFiles_addedInOrder_longPathCutOnACharacter_nothingPlays)
{
    std::string longPath = "/v/";
    // Three bytes of "/v/" and 199 characters of three bytes make 600. With a limit of 511 bytes,
    // 169 characters fit: 3 + 169 * 3 = 510, and one byte stays unused.
    while (longPath.size() < 600)
        longPath += "视";
    QMimeData data;
    // The web address isn't a local file and is skipped, so four URLs give three entries, with the
    // cut path between the two short ones.
    data.setUrls({QUrl::fromLocalFile("/d/x.264"), QUrl("https://example.org/y.264"),
                  QUrl::fromLocalFile(QString::fromStdString(longPath)), QUrl::fromLocalFile("/d/a.264")});
    // Over the list as over the background: the window takes the files.
    const QPoint at = dlg.m_listFiles.geometry().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&dlg, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&dlg, &drop);

    const Strings paths = Column(1);
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0], "/d/x.264");
    EXPECT_EQ(paths[2], "/d/a.264");
    EXPECT_EQ(paths[1].size(), 510u) << "511 bytes would split a character";
    EXPECT_EQ(longPath.compare(0, 510, paths[1]), 0);
    EXPECT_TRUE(owner.plays.empty());
    // The events above go straight to the window and bypass Qt's search for a drop target. In a
    // real drag the viewport would come first, so it must not accept drops itself.
    EXPECT_FALSE(Viewport()->acceptDrops()) << "files dropped on the rows reach the window";
}

// --- sorting by a header -------------------------------------------------------------------

TEST_F(PlayListWindow, headerClicks_sortByColumn_directionTurnsOnTheSameHeaderOnly)
{
    struct Case {
        const char* name;
        Strings paths;
        std::vector<int> clicks;
        int column; // compared after the last click
        Strings expected;
    };
    // A click on another column keeps the direction; a click on the same one turns it. A new
    // window acts as if File were already sorted ascending: the first List click is a change of
    // column and ascends, while the first File click turns the order and descends. Names compare
    // by bytes, so "B" (66) comes before "a" (97) and UTF-8 characters beyond ASCII come last.
    const Case cases[] = {
        {"first List click ascends", {"/3/b", "/1/c", "/2/a"}, {0}, 0, {"a", "b", "c"}},
        {"then File keeps the direction", {"/3/b", "/1/c", "/2/a"}, {0, 1}, 1, {"/1/c", "/2/a", "/3/b"}},
        {"File again descends", {"/3/b", "/1/c", "/2/a"}, {0, 1, 1}, 1, {"/3/b", "/2/a", "/1/c"}},
        {"first File click descends", {"/3/b", "/1/c", "/2/a"}, {1}, 1, {"/3/b", "/2/a", "/1/c"}},
        {"List twice descends", {"/3/b", "/1/c", "/2/a"}, {0, 0}, 0, {"c", "b", "a"}},
        {"upper case before lower", {"/v/a", "/v/B"}, {0}, 0, {"B", "a"}},
        {"first difference decides", {"/v/abd", "/v/abc"}, {0}, 0, {"abc", "abd"}},
        {"a beginning is smaller", {"/v/abc", "/v/ab"}, {0}, 0, {"ab", "abc"}},
        {"non-ASCII after ASCII", {"/v/视频", "/v/zz", "/v/A"}, {0}, 0, {"A", "zz", "视频"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sorted column and direction live on in the window, so a case must start with a new
        // one; emptying the list of a used one would not be enough.
        CDlgPlayList fresh;
        fresh.Create(IDD_PLAYLIST, &owner);
        fresh.show();
        for (const std::string& path : c.paths)
            fresh.AddFile(path.c_str());
        // The click lands 20 pixels into the section, clear of the border where a press would
        // start resizing the column.
        for (int column : c.clicks)
            QTest::mouseClick(fresh.m_listFiles.horizontalHeader()->viewport(), Qt::LeftButton,
                              Qt::NoModifier,
                              QPoint(fresh.m_listFiles.horizontalHeader()->sectionViewportPosition(column) + 20, 5));
        Strings texts;
        for (int i = 0; i < fresh.m_model.GetCount(); ++i) {
            const PlayListEntry& entry = fresh.m_model.GetEntry(i);
            texts.push_back((c.column == 0 ? entry.strName : entry.strPath).toStdString());
        }
        EXPECT_EQ(texts, c.expected);
        // The window also keeps the last clicked column as a property of the list.
        EXPECT_EQ(fresh.m_listFiles.property("SORT_COLUMN").toInt(), c.clicks.back());
    }
}

// Sorting is right after any sequence of drags, adds and deletions, and the playing entry
// and the selection move with their entries.
TEST_F(PlayListWindow, sort_afterDragsAddsAndDeletions_ordersEveryEntry)
{
    // Sets the state a mouse drag would have left at the moment of release, then does the drop.
    // The old selection is cleared first because selected rows travel along with the dragged one.
    // A `to` of -1 means the end of the list.
    const auto drag = [&](int from, int to) {
        dlg.m_model.selectionModel()->clearSelection();
        dlg.m_model.SetSelected(from, true);
        dlg.m_nDragIndex = from;
        dlg.m_nDropIndex = to;
        dlg.MoveDraggedItems();
    };
    Add({"/v/ch01_20200806_1000.264", "/v/ch02_20200806_0900.264", "/v/ch01_20200806_0900.264",
         "/v/ch01_20200805_2300.264", "/v/ch01_20200806_0930.264"});
    // The expected order comes from std::sort, independent of the window's own sorting;
    // std::string also compares bytes as unsigned, so the two agree on what is smaller. It leaves
    // the list descending, and the row numbers in the steps that follow count on that.
    const auto sortedBoth = [&](const char* step) {
        SCOPED_TRACE(step);
        Strings expected = Column(0);
        std::sort(expected.begin(), expected.end());
        dlg.OnListColumnClick(0);
        if (Column(0) != expected)
            dlg.OnListColumnClick(0); // the first click turned the order round
        EXPECT_EQ(Column(0), expected);
        dlg.OnListColumnClick(0);
        std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(Column(0), expected);
    };
    drag(4, 0); // the last row to the top
    sortedBoth("after a drag");
    // The list is descending here, so row 2 is "ch01_20200806_0930.264". Its name is kept because
    // its row will change with the steps below.
    dlg.m_model.PlayEntry(2);
    const std::string playing = Column(0).at(2);
    drag(0, 3);
    drag(4, -1);
    Add({"/v/ch00_20200806_1200.264", "/v/ch03_20200801_0000.264"});
    drag(6, 1);
    sortedBoth("after drags and adds");
    dlg.m_model.selectionModel()->clearSelection();
    // The numbers count the rows without the playing one. It is in row 3 after the second sort, so
    // 0 stays 0 and 3 becomes 4: one deletion above it and one below.
    for (int row : {0, 3}) // two rows other than the playing one
        dlg.m_model.SetSelected(row < dlg.m_model.PlayingRow() ? row : row + 1, true);
    dlg.m_model.DeleteSelection();
    Add({"/v/ch01_20200806_0800.264"});
    drag(5, 0);
    sortedBoth("after deletions, an add and a drag");
    ASSERT_GE(dlg.m_model.PlayingRow(), 0);
    EXPECT_EQ(Column(0).at(dlg.m_model.PlayingRow()), playing) << "the playing entry moved with the sort";
}

// --- the drag ------------------------------------------------------------------------------

TEST_F(PlayListWindow, moveDraggedItems_placesEntriesAboveTheDropTarget)
{
    struct Case {
        const char* names;
        std::vector<int> selected;
        int drag, drop;
        const char* result;
        std::vector<int> selectedAfter;
    };
    // The moved entries keep their order and go above the target row; -1 puts them at the end. For
    // B and D dropped on E, A and C stay ahead, then come B and D, then E: "ACBDE", with rows 2
    // and 3 selected. If the target itself moves, its old place still counts: on D, the unmoved
    // entries above row 3 are A and C, which gives the same result. In the last case only A moves,
    // and it joins C in the selection.
    const Case cases[] = {
        {"ABC", {0}, 0, 1, "ABC", {0}},
        {"ABC", {0}, 0, 2, "BAC", {1}},
        {"ABC", {0}, 0, -1, "BCA", {2}},
        {"ABC", {2}, 2, 0, "CAB", {0}},
        {"ABC", {1}, 1, 1, "ABC", {1}},              // dropped on itself
        {"ABCDE", {1, 3}, 1, 4, "ACBDE", {2, 3}},    // on E
        {"ABCDE", {1, 3}, 3, -1, "ACEBD", {3, 4}},   // below the last row
        {"ABCDE", {1, 3}, 1, 3, "ACBDE", {2, 3}},    // on D, itself moved
        {"ABCD", {2}, 0, 3, "BCAD", {1, 2}},         // the drag's own entry, not the selected one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.names) + " drop " + std::to_string(c.drop));
        // The cases share one window, so the selection and the entries of the case before have to
        // go first.
        dlg.m_model.selectionModel()->clearSelection();
        while (dlg.m_model.GetCount())
            dlg.m_model.DeleteEntry(0);
        AddNames(c.names);
        for (int row : c.selected)
            dlg.m_model.SetSelected(row, true);
        // Row 1 holds B in all the cases, which is why the check after the move looks for 'B'.
        dlg.m_model.SetPlaying(1);
        // Keyed by letter, so that an entry's `dwData` can be found again after its row has
        // changed. This needs different letters within a case.
        std::map<char, quint32> data;
        for (int row = 0; row < dlg.m_model.GetCount(); ++row)
            data[Names()[row]] = dlg.m_model.GetEntry(row).dwData;
        dlg.m_nDragIndex = c.drag;
        dlg.m_nDropIndex = c.drop;
        // Highlights the target as hovering would have done, or all rows for -1, so that the move
        // has something to clear.
        dlg.m_model.SetDropHilited(c.drop, true);

        dlg.MoveDraggedItems();
        EXPECT_EQ(Names(), c.result);
        EXPECT_EQ(ShownSelected(), c.selectedAfter);
        EXPECT_TRUE(Hilited().empty());
        EXPECT_EQ(Names()[dlg.m_model.PlayingRow()], 'B') << "the playing entry is still B";
        for (int row = 0; row < dlg.m_model.GetCount(); ++row)
            EXPECT_EQ(dlg.m_model.GetEntry(row).dwData, data[Names()[row]]) << "moved or not, its own";
    }
}

TEST_F(PlayListWindow, movedName_isCutTo254BytesOnACharacter_pathMovesWhole)
{
    std::string name;
    // 100 characters of three bytes make 300. Of the 254 bytes allowed, 84 whole characters use 84
    // * 3 = 252. The path, at 303 bytes, must come through uncut.
    while (name.size() < 300)
        name += "视";
    Add({"/v/" + name, "/v/b"});
    dlg.m_model.SetSelected(0, true);
    dlg.m_nDragIndex = 0;
    dlg.m_nDropIndex = -1;
    dlg.MoveDraggedItems();
    const PlayListEntry& moved = dlg.m_model.GetEntry(1);
    EXPECT_EQ(moved.strName.size(), 252) << "254 would split a character";
    EXPECT_EQ(name.compare(0, 252, moved.strName.toStdString()), 0);
    EXPECT_EQ(moved.strPath.toStdString(), "/v/" + name);
}

TEST_F(PlayListWindow, dragMoves_highlightRows_andSayWhereADropIsTaken)
{
    AddNames("ABC");
    // The state of a drag that has just begun over the list. As the list is already the window
    // under the drag, the first moves within it trace nothing.
    dlg.m_nDropIndex = -1;
    dlg.m_pDropWnd = &dlg.m_listFiles;
    TraceCapture trace;

    EXPECT_TRUE(dlg.OnMouseMove(RowScreen(1)));
    EXPECT_EQ(Hilited(), std::vector<int>{1});
    EXPECT_TRUE(dlg.OnMouseMove(BelowRows()));
    EXPECT_EQ(Hilited(), (std::vector<int>{0, 1, 2})) << "below the rows: a drop at the end";
    EXPECT_TRUE(dlg.OnMouseMove(RowScreen(2)));
    EXPECT_EQ(Hilited(), std::vector<int>{2});
    EXPECT_TRUE(TraceCapture::lines().isEmpty()) << "still the same window";

    EXPECT_TRUE(dlg.OnMouseMove(owner.mapToGlobal(QPoint(300, 200)))) << "the player takes it";
    EXPECT_TRUE(Hilited().empty());
    EXPECT_EQ(dlg.m_nDropIndex, -1);

    // None of these places takes a drop, although the first three belong to the play list window
    // itself.
    const QPoint elsewhere[] = {
        dlg.mapToGlobal(QPoint(150, 5)),                                          // background
        dlg.m_btnAdd.mapToGlobal(QPoint(5, 5)),                                   // a button
        dlg.m_listFiles.horizontalHeader()->mapToGlobal(QPoint(20, 5)),           // the header
        QPoint(5, 5),                                                             // no window
    };
    for (const QPoint& p : elsewhere)
        EXPECT_FALSE(dlg.OnMouseMove(p));

    EXPECT_TRUE(dlg.OnMouseMove(RowScreen(0)));
    EXPECT_FALSE(dlg.OnMouseMove(QPoint(5, 5)));
    EXPECT_TRUE(Hilited().empty()) << "leaving the list from a row clears it";
    EXPECT_TRUE(dlg.OnMouseMove(BelowRows()));
    EXPECT_FALSE(dlg.OnMouseMove(QPoint(5, 5)));
    EXPECT_TRUE(Hilited().empty()) << "leaving the list from below the rows clears them all";
    // One line for each change of the window under the drag, telling the drop index as it was
    // before that move. Leaving row 2 for the player gives "is not -1"; the four places elsewhere
    // and the return to row 0 give "is -1" five times; leaving row 0 gives "is not -1"; going
    // below the rows and away again gives "is -1" twice.
    EXPECT_EQ(TraceCapture::lines(),
              (QStringList{"m_nDropIndex is not -1\n", "m_nDropIndex is -1\n", "m_nDropIndex is -1\n",
                           "m_nDropIndex is -1\n", "m_nDropIndex is -1\n", "m_nDropIndex is -1\n",
                           "m_nDropIndex is not -1\n", "m_nDropIndex is -1\n", "m_nDropIndex is -1\n"}));
}

TEST_F(PlayListWindow, releaseOverThePlayer_playsTheDraggedEntry_elsewhereNothing)
{
    AddNames("ABC");
    // The selected rows are 0 and 1 while the drag began on row 2, so the check can tell which of
    // them decides what is played.
    dlg.m_model.SetSelected(0, true);
    dlg.m_model.SetSelected(1, true);
    dlg.m_nDragIndex = 2;
    // An index of -1 highlights all the rows, as hovering below them does, and the releases that
    // follow must clear that.
    dlg.m_model.SetDropHilited(-1, true);
    // The casts give the list a single element type. The null pointer stands for a release over no
    // window at all.
    for (QWidget* w : {static_cast<QWidget*>(&dlg), static_cast<QWidget*>(&dlg.m_btnAdd),
                       static_cast<QWidget*>(dlg.m_listFiles.horizontalHeader()),
                       static_cast<QWidget*>(nullptr)})
        dlg.OnDragRelease(w);
    EXPECT_TRUE(owner.plays.empty());
    EXPECT_EQ(Names(), "ABC");
    EXPECT_TRUE(Hilited().empty()) << "a drag called off over the list leaves no highlight";

    dlg.OnDragRelease(&owner);
    EXPECT_EQ(owner.plays, Strings{"/v/C"}) << "the entry where the drag began";
    EXPECT_EQ(dlg.m_nCurIndex, 2);
    EXPECT_EQ(Names(), "ABC");
    EXPECT_EQ(ShownSelected(), (std::vector<int>{0, 1}));
}

// --- the look ------------------------------------------------------------------------------

TEST_F(PlayListWindow, rows_stripedWithBlackText_backgroundInTheOddColour)
{
    const QRgb even = dlg.m_listFiles.m_clrEvenRow.rgb();
    const QRgb odd = dlg.m_listFiles.m_clrOddRow.rgb();
    EXPECT_EQ(even, qRgb(240, 247, 249));
    EXPECT_EQ(odd, qRgb(229, 232, 239));
    // RGB32 pixels read back with full alpha, as `QColor::rgb()` gives for opaque colours, so the
    // two can be compared directly.
    const QImage empty = Viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int notOdd = 0;
    for (int y = 0; y < empty.height(); ++y)
        for (int x = 0; x < empty.width(); ++x)
            notOdd += empty.pixel(x, y) != odd;
    EXPECT_EQ(notOdd, 0) << "an empty list shows only the odd colour";

    AddNames("ABC");
    // Two columns of 60 pixels end at x = 120. So 50 and 110 lie near the right end of the first
    // and second cell, clear of the short texts, and 200 lies beyond both columns.
    dlg.m_listFiles.setColumnWidth(0, 60);
    dlg.m_listFiles.setColumnWidth(1, 60);
    const QImage list = Viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb rowColour[] = {even, odd, even};
    const QRgb beyond[] = {even, odd, odd}; // the last entry has no band
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        const int y = RowPoint(row).y();
        EXPECT_EQ(list.pixel(50, y), rowColour[row]) << "cell";
        EXPECT_EQ(list.pixel(110, y), rowColour[row]) << "second cell";
        EXPECT_EQ(list.pixel(200, y), beyond[row]) << "beyond the last column";
        const QRect cell = dlg.m_listFiles.visualRect(dlg.m_model.index(row, 0));
        int darkest = 255; // text is smoothed: its darkest pixels are black
        for (int x = cell.left(); x < cell.left() + 20; ++x)
            for (int yy = cell.top() + 1; yy < cell.bottom(); ++yy) {
                const QRgb p = list.pixel(x, yy);
                // A pixel counts by its brightest channel, so a strong colour such as pure blue
                // isn't taken for black. The smallest such value in the cell's first 20 pixels is
                // the text's darkest point.
                darkest = std::min(darkest, std::max({qRed(p), qGreen(p), qBlue(p)}));
            }
        EXPECT_LE(darkest, 16) << "black text";
    }
    EXPECT_EQ(list.pixel(50, Viewport()->height() - 3), odd) << "below the rows";
}

// The current entry has no look of its own; an entry whose file did not open has its mark.
TEST_F(PlayListWindow, theCurrentRow_isDrawnLikeTheOthers_aFailedOneIsMarked)
{
    AddNames("ABC");
    const auto shown = [&] { return Viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    // Row 1 is selected before the first picture, so the double click changes only which entry is
    // current and not the selection's colour.
    ClickRow(1);
    const QImage before = shown();
    QTest::mouseDClick(Viewport(), Qt::LeftButton, {}, RowPoint(1));
    ASSERT_EQ(owner.plays.size(), 1u);
    ASSERT_EQ(dlg.m_model.PlayingRow(), 1);
    EXPECT_EQ(shown(), before);
    dlg.SetPlayingFailure("The file does not exist.");
    const QImage failed = shown();
    const QRect row = dlg.m_listFiles.visualRect(dlg.m_model.index(1, 0));
    EXPECT_NE(failed.copy(row), before.copy(row));
    // The picture above the failed row must be unchanged: the mark belongs to that row alone.
    EXPECT_EQ(failed.copy(0, 0, failed.width(), row.top()), before.copy(0, 0, before.width(), row.top()));
}

TEST_F(PlayListWindow, toolTips_onlyForTextsTheCellCutsOff)
{
    const std::string longName(80, 'x');
    Add({"/v/short", "/v/" + longName});
    // Row 0 has to come first: its empty text is expected while no tip has been shown yet. The 80
    // letters of row 1 don't fit the 128-pixel column, so the tip gives the whole name, without
    // the folder.
    for (int row : {0, 1}) {
        QHelpEvent help(QEvent::ToolTip, RowPoint(row), Viewport()->mapToGlobal(RowPoint(row)));
        QCoreApplication::sendEvent(Viewport(), &help);
        EXPECT_EQ(QToolTip::text().toStdString(), row == 0 ? "" : longName) << row;
    }
}

TEST_F(PlayListWindow, frame_edgesResize_backgroundMoves)
{
    // Sends a whole drag as press, one move and release. The move names no button of its own but
    // reports the left one as held, as Qt does for real moves. The drags below build on one
    // another: the geometry one leaves is where the next begins.
    const auto drag = [&](QPoint local, QPoint by) {
        const QPoint global = dlg.mapToGlobal(local);
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&dlg, &press);
        QMouseEvent move(QEvent::MouseMove, local + by, global + by, Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(&dlg, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, local + by, global + by, Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&dlg, &release);
    };
    EXPECT_EQ(dlg.FrameEdgesAt(QPoint(150, 200)), Qt::Edges());
    EXPECT_EQ(dlg.FrameEdgesAt(QPoint(0, 0)), Qt::LeftEdge | Qt::TopEdge);
    // The window is 289 x 478 at first, so this is its last pixel.
    EXPECT_EQ(dlg.FrameEdgesAt(QPoint(288, 477)), Qt::RightEdge | Qt::BottomEdge);

    // Only the right edge is held, so the 7 pixels downwards are ignored and the width becomes 289
    // + 50 = 339.
    drag(QPoint(287, 200), QPoint(50, 7));
    EXPECT_EQ(dlg.geometry(), QRect(679, 100, 339, 478));
    EXPECT_EQ(dlg.m_btnClose.x(), 339 - 10 - 75) << "laid out again";
    // Pulling the left edge moves x from 679 to 649 and adds 30 to the width, so the right edge
    // stays at 1018.
    drag(QPoint(1, 200), QPoint(-30, 0));
    EXPECT_EQ(dlg.geometry(), QRect(649, 100, 369, 478));
    drag(QPoint(368, 477), QPoint(10, 20));
    EXPECT_EQ(dlg.geometry(), QRect(649, 100, 379, 498));
    // The top edge is pulled far past the bottom. The height stops at 120 and the bottom stays at
    // 100 + 498 = 598, which puts the top at 478.
    drag(QPoint(150, 1), QPoint(0, 1000));
    EXPECT_EQ(dlg.geometry(), QRect(649, 100 + 498 - 120, 379, 120)) << "no smaller than the minimum";
    // Eight pixels from the top is already background, so the size stays and the window goes from
    // (649, 478) to (669, 508).
    drag(QPoint(150, 8), QPoint(20, 30));
    EXPECT_EQ(dlg.geometry(), QRect(669, 508, 379, 120)) << "the background moves it";
}

} // namespace
