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
    quint32 dwData = 0;        // index at insertion by AddFile; 0 after a drag move
    bool bDropHilited = false;
};

// The comparison a sort orders the entries by: two data values and the caller's parameter;
// negative, zero or positive.
using PFNLVCOMPARE = int (*)(std::uintptr_t data1, std::uintptr_t data2, std::uintptr_t param);

// Lives on the UI thread: every member is read and written there only; the end-of-file
// workers reach PlayNext through the UI thread.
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

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void CopyPlayPath(int index);
    void NotifyRows(int first, int last, int role);

    std::vector<PlayListEntry> m_entries;
    QItemSelectionModel m_selection{this};
    QPointer<QObject> m_pTarget;
};
