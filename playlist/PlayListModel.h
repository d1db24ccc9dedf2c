// The play list's content apart from its window: the entries, the current entry, and the play
// requests that go to the main window as WM_PLAYLIST_PLAY.
#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QPointer>

#include <vector>

// One row of the play list. Texts are UTF-8 byte strings, compared byte by byte.
struct PlayListEntry {
    QByteArray strName;        // column 0 ("List"): the path after its last '/'
    QByteArray strPath;        // column 1 ("File"): the path as it was added
    quint32 dwData = 0;        // index at insertion by AddFile; 0 after a drag move
    bool bSelected = false;
    bool bDropHilited = false;
};

// Lives on the UI thread: every member is read and written there only. PlayNext may be called
// from a worker, which then waits while the UI thread does the work.
class PlayListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role { SelectedRole = Qt::UserRole + 1, DropHilitedRole, DataValueRole };

    explicit PlayListModel(QObject* parent = nullptr);

    // Where play requests go: the main window, or a test's recorder.
    void SetMessageTarget(QObject* target);

    int AddFile(const char* path);
    const char* PlayNext();
    void PlayEntry(int index);
    void DeleteWithAdjustment(int index);
    void DeleteSelection();

    // Entry operations.
    int GetCount() const { return static_cast<int>(m_entries.size()); }
    const PlayListEntry& GetEntry(int index) const { return m_entries.at(index); }
    void InsertEntry(int index, const PlayListEntry& entry);
    void DeleteEntry(int index);
    int GetSelectedCount() const;
    int GetFirstSelected() const;       // -1 when none is selected
    void SetSelected(int index, bool selected);
    void SetDropHilited(int index, bool hilited);

    int m_nCurIndex = 0;
    char m_szPlayPath[512] = {};

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    const char* PlayNextHere();
    void CopyPlayPath(int index);
    void NotifyRow(int index, int role);

    std::vector<PlayListEntry> m_entries;
    QPointer<QObject> m_pTarget;
};
