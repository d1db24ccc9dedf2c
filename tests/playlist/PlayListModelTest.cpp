// The play list model: adding, advancing, play requests and the two deletion rules, with the
// requests caught by a recorder standing in for the main window.
#include "playlist/ColoredListCtrl.h"
#include "playlist/PlayListModel.h"

#include "platform/Message.h"
#include "res/resource.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using orvane::platform::MessageEvent;

// Stands for the main window: records the path of every WM_PLAYLIST_PLAY it handles.
class Recorder : public QObject {
public:
    // Both ways of asking for play end up here: PlayEntry's request arrives while that call is
    // still running, PlayNext's once Deliver flushes the queue.
    bool event(QEvent* event) override
    {
        if (event->type() != static_cast<QEvent::Type>(WM_PLAYLIST_PLAY))
            return QObject::event(event);
        auto* message = static_cast<MessageEvent*>(event);
        // The message carries only a pointer to the path. Its text is copied at once, so a later
        // change to the buffer behind it cannot alter what was recorded.
        paths.emplace_back(reinterpret_cast<const char*>(message->wParam()));
        return true;
    }
    std::vector<std::string> paths;
};

class PlayListModelTest : public ::testing::Test {
protected:
    void SetUp() override { model.SetMessageTarget(&recorder); }

    // Drops AddFile's results, so a path without a separator would be left out silently; the rows
    // then no longer match the list given.
    void Add(std::initializer_list<const char*> paths)
    {
        for (const char* path : paths)
            model.AddFile(path);
    }
    // Delivers what PlayNext queued.
    void Deliver() { QCoreApplication::sendPostedEvents(&recorder); }
    // The paths in row order, so one comparison checks both which entries are left and how they
    // are ordered.
    std::vector<std::string> Paths() const
    {
        std::vector<std::string> paths;
        for (int i = 0; i < model.GetCount(); ++i)
            paths.push_back(model.GetEntry(i).strPath.toStdString());
        return paths;
    }

    // Declared before the model and so destroyed after it: the model's message target stays valid
    // for the model's whole life.
    Recorder recorder;
    PlayListModel model;
};

TEST_F(PlayListModelTest, addFile_appendsNamePathAndDataValue)
{
    struct Case {
        const char* path;
        int result;
        const char* name;
    };
    // The cases share one growing model, so their order matters: a result is the new row, counting
    // only the paths accepted so far. The two rejected ones leave the count at 2, which is why
    // "/video/dir/" becomes row 2.
    const Case cases[] = {
        {"/video/a.264", 0, "a.264"},
        {"/video/b.264", 1, "b.264"},
        {"a.264", -1, nullptr},              // no separator: nothing added
        {nullptr, -1, nullptr},
        {"/video/dir/", 2, ""},              // ends with the separator: empty name
        {"/video/a.264", 3, "a.264"},        // the same path again: a second entry
        {"/录像/通道 1/$x \"q\".264", 4, "$x \"q\".264"},
        {"/tmp/-leading.dat", 5, "-leading.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path ? c.path : "null");
        const int before = model.GetCount();
        EXPECT_EQ(model.AddFile(c.path), c.result);
        if (c.result < 0) {
            EXPECT_EQ(model.GetCount(), before);
            continue;
        }
        const PlayListEntry& entry = model.GetEntry(c.result);
        EXPECT_EQ(entry.strName, QByteArray(c.name));
        EXPECT_EQ(entry.strPath, QByteArray(c.path));
        // Data value and row agree here only because nothing has been deleted yet.
        EXPECT_EQ(entry.dwData, static_cast<quint32>(c.result));
        EXPECT_TRUE(model.GetSelectedRows().empty());
    }
    EXPECT_EQ(model.m_nCurIndex, 0);
    EXPECT_EQ(model.GetSelectedCount(), 0);
    EXPECT_TRUE(recorder.paths.empty());
}

// Once row 0 is gone, two entries remain, with the data values 1 and 2. A value taken from the new
// row's number would be 2 again, so the new entry must get 3 although it lands in row 2.
TEST_F(PlayListModelTest, addFile_afterDeletion_neverSharesADataValue)
{
    Add({"/v/0.264", "/v/1.264", "/v/2.264"});
    model.DeleteEntry(0);
    EXPECT_EQ(model.AddFile("/v/3.264"), 2);
    EXPECT_EQ(model.GetEntry(1).dwData, 2u);
    EXPECT_EQ(model.GetEntry(2).dwData, 3u);
}

TEST_F(PlayListModelTest, shownAsTwoColumns)
{
    Add({"/v/视频.264"});
    EXPECT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "List");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "File");
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), QString::fromUtf8("视频.264"));
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QString::fromUtf8("/v/视频.264"));
}

TEST_F(PlayListModelTest, playNext_onEmptyList_requestsNothing)
{
    // An index beyond the empty list, to show that PlayNext puts it back to 0 and does not merely
    // leave it alone.
    model.m_nCurIndex = 3;
    EXPECT_EQ(model.PlayNext(), nullptr);
    // Without this a wrongly queued request would still be waiting, and the empty record would
    // prove nothing.
    Deliver();
    EXPECT_EQ(model.m_nCurIndex, 0);
    EXPECT_EQ(model.PlayingRow(), -1);
    EXPECT_TRUE(recorder.paths.empty());
}

// After the last entry nothing plays and the index is back at 0, so that the next request
// (after something else was played) is entry 1, not entry 0.
TEST_F(PlayListModelTest, playNext_goesThroughTheEnd_thenStartsAfterEntry0)
{
    Add({"/v/0.264", "/v/1.264", "/v/2.264"});
    // The index starts at 0 and PlayNext steps before it plays, so the first request is for entry
    // 1. The result is compared by address: it is the model's own path buffer, not a copy.
    EXPECT_EQ(model.PlayNext(), model.m_szPlayPath);
    EXPECT_EQ(model.m_nCurIndex, 1);
    EXPECT_TRUE(recorder.paths.empty()) << "the request is queued, not sent";
    Deliver();
    EXPECT_EQ(model.PlayNext(), model.m_szPlayPath);
    Deliver();
    // From entry 2 the step leads to 3, the number of entries, so there is nothing to play and the
    // index wraps to 0.
    EXPECT_EQ(model.PlayNext(), nullptr);
    EXPECT_EQ(model.m_nCurIndex, 0);
    Deliver();
    EXPECT_EQ(recorder.paths, (std::vector<std::string>{"/v/1.264", "/v/2.264"}));
    EXPECT_EQ(model.GetSelectedRows(), (std::vector<int>{1, 2})) << "nothing selected at the end";

    EXPECT_EQ(model.PlayNext(), model.m_szPlayPath);
    Deliver();
    EXPECT_EQ(recorder.paths.back(), "/v/1.264");
}

TEST_F(PlayListModelTest, playNext_selectsTheEntry_andTheOthersKeepTheirSelection)
{
    Add({"/v/0.264", "/v/1.264", "/v/2.264", "/v/3.264"});
    model.SetSelected(3, true);
    // Nothing is delivered in this test: the selection is made by PlayNext itself, not by the
    // handling of its request.
    model.PlayNext();
    EXPECT_EQ(model.GetSelectedRows(), (std::vector<int>{1, 3}));
    model.PlayNext();
    EXPECT_EQ(model.GetSelectedRows(), (std::vector<int>{1, 2, 3}));
}

// The playing entry stays the same entry through moves, sorts and deletions; once it is
// deleted, the entry that took its place is the next.
TEST_F(PlayListModelTest, playingEntry_followsInsertionsSortsAndDeletions)
{
    Add({"/v/c.264", "/v/a.264", "/v/b.264", "/v/d.264"});
    model.PlayEntry(0);
    // Looks the row up afresh on every call, since the steps below move it. Use it only while an
    // entry is playing: PlayingRow gives -1 otherwise.
    const auto playing = [&] { return model.GetEntry(model.PlayingRow()).strPath.toStdString(); };
    PlayListEntry x;
    x.strName = "x.264";
    x.strPath = "/v/x.264";
    x.dwData = 99;
    // The rows are now x, c, a, b, d, with the playing c in row 1.
    model.InsertEntries(0, {x});
    EXPECT_EQ(playing(), "/v/c.264");
    // SortItems gets this object's address as a plain integer, so it must stay alive during the
    // sort. The 1 asks for rising order: a, b, c, d, x, which makes d the next after c.
    const SortParam byName(&model, 0, 1);
    model.SortItems(&CColoredListCtrl::CompareByColumn, reinterpret_cast<std::uintptr_t>(&byName));
    EXPECT_EQ(playing(), "/v/c.264");
    model.PlayNext();
    Deliver();
    EXPECT_EQ(recorder.paths.back(), "/v/d.264") << "the next in the order shown";
    model.DeleteEntry(0);
    EXPECT_EQ(playing(), "/v/d.264");
    model.SetSelected(model.PlayingRow(), true);
    // Leaves b, c, x. The deleted d was in row 2, where x is now, so PlayNext must not step past
    // it.
    model.DeleteSelection();
    EXPECT_EQ(model.PlayingRow(), -1);
    model.PlayNext();
    Deliver();
    EXPECT_EQ(recorder.paths.back(), "/v/x.264") << "the entry now where the deleted one was";
}

TEST_F(PlayListModelTest, playingFailure_marksTheRow_withTheReasonAsItsTip)
{
    Add({"/v/0.264", "/v/1.264"});
    model.PlayEntry(1);
    // The failure goes to whichever entry is playing, here row 1; no row is passed.
    model.SetPlayingFailure("The file does not exist.");
    EXPECT_EQ(model.data(model.index(1, 1), Qt::ToolTipRole).toString(), "The file does not exist.");
    EXPECT_TRUE(model.data(model.index(1, 0), Qt::DecorationRole).isValid());
    model.PlayEntry(0);
    EXPECT_EQ(model.data(model.index(1, 1), Qt::ToolTipRole).toString(), "The file does not exist.")
        << "the mark stays with the entry";
    // Row 1 has to be the playing entry again before an empty reason can clear its mark.
    model.PlayEntry(1);
    model.SetPlayingFailure({});
    EXPECT_FALSE(model.data(model.index(1, 1), Qt::ToolTipRole).isValid());
}

TEST_F(PlayListModelTest, playEntry_sendsAndWaits_andBecomesCurrent)
{
    Add({"/v/0.264", "/v/1.264", "/v/2.264"});
    model.PlayEntry(2);
    // There is no Deliver before this check, so the path can only have come through a direct send.
    EXPECT_EQ(recorder.paths, std::vector<std::string>{"/v/2.264"}) << "handled before return";
    EXPECT_EQ(model.m_nCurIndex, 2);
    EXPECT_STREQ(model.m_szPlayPath, "/v/2.264");
    EXPECT_TRUE(model.GetSelectedRows().empty());
}

TEST_F(PlayListModelTest, playRequest_ofOverlongPath_isCutOnCharacterBoundary)
{
    std::string path = "/v/";
    // Each added character takes three bytes, so the path ends at 3 + 199 * 3 = 600 bytes. Within
    // 511 bytes 169 whole characters fit, which makes 510 bytes; a plain cut at 511 would split
    // the next one.
    while (path.size() < 600)
        path += "视";
    model.AddFile(path.c_str());
    model.PlayEntry(0);
    const std::string sent = recorder.paths.at(0);
    EXPECT_LE(sent.size(), 511u);
    EXPECT_GT(sent.size(), 505u);
    EXPECT_EQ(path.compare(0, sent.size(), sent), 0);
    // A split character would decode to a replacement character and come back as other bytes.
    EXPECT_TRUE(QString::fromUtf8(sent.c_str()).toUtf8() == QByteArray(sent.c_str()));
}

TEST_F(PlayListModelTest, deleteWithAdjustment_keepsCurrentFile_orSkipsTheOneMovingUp)
{
    Add({"/v/0.264", "/v/1.264", "/v/2.264", "/v/3.264", "/v/4.264"});
    model.m_nCurIndex = 2;
    model.DeleteWithAdjustment(0); // above the current entry
    EXPECT_EQ(model.m_nCurIndex, 1);
    EXPECT_EQ(model.GetEntry(model.m_nCurIndex).strPath, "/v/2.264");

    // The rows become 1, 3, 4 with the index still at 1, now on 3.264. PlayNext steps on to row 2,
    // so 3.264 is passed over.
    model.DeleteWithAdjustment(1); // the current entry itself: 3.264 moves into its place
    EXPECT_EQ(model.m_nCurIndex, 1);
    model.PlayNext();
    Deliver();
    EXPECT_EQ(recorder.paths, std::vector<std::string>{"/v/4.264"});
}

TEST_F(PlayListModelTest, deleteWithAdjustment_removesTheWholeSelection)
{
    Add({"/v/0.264", "/v/1.264", "/v/2.264", "/v/3.264", "/v/4.264"});
    model.m_nCurIndex = 4;
    model.SetSelected(1, true);
    model.SetSelected(3, true);
    // Row 3 belongs to the selection, so row 1 goes with it. Both lie above the current entry, and
    // the index falls from 4 to 2.
    model.DeleteWithAdjustment(3);
    EXPECT_EQ(Paths(), (std::vector<std::string>{"/v/0.264", "/v/2.264", "/v/4.264"}));
    EXPECT_EQ(model.m_nCurIndex, 2) << "every deletion above keeps the index on its file";
}

TEST_F(PlayListModelTest, deleteSelection_keepsTheCurrentFile)
{
    Add({"/v/0.264", "/v/1.264", "/v/2.264", "/v/3.264", "/v/4.264", "/v/5.264"});
    model.m_nCurIndex = 2;
    model.SetSelected(0, true);
    model.SetSelected(1, true);
    model.DeleteSelection();
    EXPECT_EQ(Paths(),
              (std::vector<std::string>{"/v/2.264", "/v/3.264", "/v/4.264", "/v/5.264"}));
    EXPECT_EQ(model.m_nCurIndex, 0);
    // The index followed 2.264 from row 2 to row 0, so the next entry is row 1, 3.264.
    model.PlayNext();
    Deliver();
    EXPECT_EQ(recorder.paths, std::vector<std::string>{"/v/3.264"});
}

} // namespace

namespace {

// Orders entries by falling data value.
int ByFallingData(std::uintptr_t data1, std::uintptr_t data2, std::uintptr_t)
{
    // Compared rather than subtracted: the values are unsigned, and a difference such as 0 - 1
    // would wrap round to a huge number.
    return data1 > data2 ? -1 : data1 < data2 ? 1 : 0;
}

} // namespace

TEST_F(PlayListModelTest, sortItems_selectionAndCurrentRowFollowTheirEntries)
{
    // The data values are 0 to 4 in this order, so falling order gives e, a, b, c, d.
    Add({"/v/d", "/v/c", "/v/b", "/v/a", "/v/e"});
    model.SetSelected(0, true); // d
    model.SetSelected(2, true); // b
    model.SetSelected(4, true); // e
    // NoUpdate moves the current row without touching the selection set up above.
    model.selectionModel()->setCurrentIndex(model.index(1, 0), QItemSelectionModel::NoUpdate); // c
    // Position 3 holds a before the sort and c after it; the index is not carried along with a.
    model.m_nCurIndex = 3;
    model.SortItems(&ByFallingData, 0);
    EXPECT_EQ(Paths(), (std::vector<std::string>{"/v/e", "/v/a", "/v/b", "/v/c", "/v/d"}));
    EXPECT_EQ(model.GetSelectedRows(), (std::vector<int>{0, 2, 4}));
    EXPECT_EQ(model.selectionModel()->currentIndex().row(), 3);
    EXPECT_EQ(model.m_nCurIndex, 3) << "the current index counts positions";
}

TEST_F(PlayListModelTest, deleteSelection_ofScatteredRows_keepsTheRestInOrder_andTheCurrentRowOnItsEntry)
{
    Add({"/v/0", "/v/1", "/v/2", "/v/3", "/v/4", "/v/5", "/v/6"});
    // Single rows at both ends and a pair in the middle: each removal shifts the rows below it, so
    // row numbers taken beforehand go stale if used from the top down.
    for (int row : {0, 2, 3, 6})
        model.SetSelected(row, true);
    model.selectionModel()->setCurrentIndex(model.index(4, 0), QItemSelectionModel::NoUpdate);
    model.DeleteSelection();
    EXPECT_EQ(Paths(), (std::vector<std::string>{"/v/1", "/v/4", "/v/5"}));
    EXPECT_EQ(model.GetSelectedCount(), 0);
    EXPECT_EQ(model.selectionModel()->currentIndex().row(), 1) << "still on /v/4";
}
