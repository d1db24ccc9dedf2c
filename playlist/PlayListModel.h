// The play list's content apart from its window: the entries, which of them are selected, the
// current entry, and the play requests that go to the main window as WM_PLAYLIST_PLAY.
#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QItemSelectionModel>
#include <QPointer>

#include <cstdint>
#include <vector>

// One row of the play list. Texts are UTF-8 byte strings, compared byte by byte. Whether the
// row is selected is not kept here but in the model's selection model.
struct PlayListEntry {
    QByteArray strName;        // column 0 ("List"): the path after its last '/'
    QByteArray strPath;        // column 1 ("File"): the path as it was added
    // Set by AddFile, never shared by two entries, kept through moves: the sort tells the
    // entries apart by it.
    quint32 dwData = 0;
    bool bDropHilited = false;
    bool bPlaying = false;     // the current entry: the one last handed to the player
    bool bPlayed = false;      // the player opened its file last (also a file dropped on it)
    QString strFailure;        // why it did not open, in plain words; empty when it did
};

// The comparison a sort orders the entries by: two data values and the caller's parameter;
// negative, zero or positive.
using PFNLVCOMPARE = int (*)(std::uintptr_t data1, std::uintptr_t data2, std::uintptr_t param);

// Lives on the UI thread: every member is read and written there only; the end-of-file
// workers reach PlayNext through the UI thread.
//
// The current entry, once a play request named it, stays the same entry through moves, sorts
// and deletions above it: m_nCurIndex follows it. When it is deleted, m_nCurIndex stands just
// above the gap, so that PlayNext goes on with the entry that took its place. It has no look
// of its own; only an entry whose file did not open is marked.
//
// The selection has one home, selectionModel(): the list view shows and edits that very
// object, and the rules here (the deletions, PlayNext, the moves) read and write it, so what
// the user sees selected is always what they act on.
class PlayListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role { DropHilitedRole = Qt::UserRole + 1 };

    explicit PlayListModel(QObject* parent = nullptr);

    // Where play requests go: the main window, or a test's recorder.
    void SetMessageTarget(QObject* target);
    QItemSelectionModel* selectionModel() { return &m_selection; }

    int AddFile(const char* path);
    const char* PlayNext();
    void PlayEntry(int index);
    void DeleteWithAdjustment(int index);
    // Deletes the selected entries: what deleting the first selected one from the top, as
    // long as there is one, leaves, done in one pass.
    void DeleteSelection();
    // Makes entry `index` the current one (none: -1), without a play request.
    void SetPlaying(int index);
    // The current entry's row, or -1 when no play request named one.
    int PlayingRow() const { return m_bPlaying ? m_nCurIndex : -1; }
    // The entry whose file the player opens now: a play request's, or a file dropped on the
    // player, which does not become the current entry.
    void SetPlayed(int index);
    // Why the file the player opened last did not open (empty: it did); shown in its entry's
    // row and tip.
    void SetPlayingFailure(const QString& reason);

    // Entry operations.
    int GetCount() const { return static_cast<int>(m_entries.size()); }
    const PlayListEntry& GetEntry(int index) const { return m_entries.at(index); }
    void InsertEntry(int index, const PlayListEntry& entry);
    // Inserts the entries as one block at `index`.
    void InsertEntries(int index, const std::vector<PlayListEntry>& entries);
    void DeleteEntry(int index);

    // Selection, all in the selection model.
    int GetSelectedCount() const;
    std::vector<int> GetSelectedRows() const; // from the top down
    void SetSelected(int index, bool selected);
    // Selects the rows first .. first + count - 1, keeping the rest of the selection.
    void SelectRows(int first, int count);

    // The drop highlight; index -1 stands for every entry.
    void SetDropHilited(int index, bool hilited);

    // Reorders the entries so that pfnCompare, given their data values, never puts an entry
    // after one it compares less than. Equal entries keep their order; selection, data values
    // and the current index are left alone.
    void SortItems(PFNLVCOMPARE pfnCompare, std::uintptr_t param);

    int m_nCurIndex = 0;
    char m_szPlayPath[512] = {};
    // Pixels of the mark in column 0 of an entry that did not open, whose reason is the row's
    // tip.
    static constexpr int kMarkSize = 10;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void CopyPlayPath(int index);
    void NotifyRows(int first, int last, int role);

    // m_nCurIndex after rows `rows` (ascending) are deleted.
    void FollowDeletion(const std::vector<int>& rows);

    std::vector<PlayListEntry> m_entries;
    bool m_bPlaying = false; // an entry carries the playing mark; it is m_nCurIndex
    quint32 m_nNextData = 0; // AddFile's next data value
    QItemSelectionModel m_selection{this};
    QPointer<QObject> m_pTarget;
};
