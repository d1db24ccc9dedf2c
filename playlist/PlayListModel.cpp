// The play list model: AddFile, PlayNext, the play request of one entry and the two deletion
// rules, with the entries shown to a list view as two columns.
#include "PlayListModel.h"

#include "platform/ByteString.h"
#include "platform/Message.h"
#include "res/resource.h"

#include <QThread>

#include <cstring>

using orvane::platform::WParam;

PlayListModel::PlayListModel(QObject* parent) : QAbstractTableModel(parent) {}

void PlayListModel::SetMessageTarget(QObject* target) { m_pTarget = target; }

int PlayListModel::AddFile(const char* path)
{
    if (!path)
        return -1;
    const int n = GetCount();
    const char* slash = std::strrchr(path, '/');
    if (!slash)
        return -1;
    PlayListEntry entry;
    entry.strName = QByteArray(slash + 1);
    entry.strPath = QByteArray(path);
    entry.dwData = static_cast<quint32>(n);
    InsertEntry(n, entry);
    return n;
}

const char* PlayListModel::PlayNext()
{
    // Called by the end-of-file worker: the UI thread does the work while the worker waits.
    if (QThread::currentThread() != thread()) {
        const char* result = nullptr;
        QMetaObject::invokeMethod(
            this, [this, &result] { result = PlayNextHere(); }, Qt::BlockingQueuedConnection);
        return result;
    }
    return PlayNextHere();
}

const char* PlayListModel::PlayNextHere()
{
    const int n = GetCount();
    ++m_nCurIndex;
    if (m_nCurIndex >= n) {
        m_nCurIndex = 0;
        return nullptr;
    }
    SetSelected(m_nCurIndex, true);
    CopyPlayPath(m_nCurIndex);
    orvane::platform::postMessage(m_pTarget, WM_PLAYLIST_PLAY,
                                  reinterpret_cast<WParam>(m_szPlayPath), 0);
    return m_szPlayPath;
}

void PlayListModel::PlayEntry(int index)
{
    if (index < 0 || index >= GetCount())
        return;
    CopyPlayPath(index);
    m_nCurIndex = index;
    orvane::platform::sendMessage(m_pTarget, WM_PLAYLIST_PLAY,
                                  reinterpret_cast<WParam>(m_szPlayPath), 0);
}

void PlayListModel::DeleteWithAdjustment(int index)
{
    if (index < m_nCurIndex)
        --m_nCurIndex;
    DeleteEntry(index);
    DeleteSelection();
}

void PlayListModel::DeleteSelection()
{
    for (int k = GetSelectedCount(); k > 0; --k)
        DeleteEntry(GetFirstSelected());
}

void PlayListModel::InsertEntry(int index, const PlayListEntry& entry)
{
    beginInsertRows({}, index, index);
    m_entries.insert(m_entries.begin() + index, entry);
    endInsertRows();
}

void PlayListModel::DeleteEntry(int index)
{
    if (index < 0 || index >= GetCount())
        return;
    beginRemoveRows({}, index, index);
    m_entries.erase(m_entries.begin() + index);
    endRemoveRows();
}

int PlayListModel::GetSelectedCount() const
{
    int count = 0;
    for (const PlayListEntry& entry : m_entries)
        count += entry.bSelected ? 1 : 0;
    return count;
}

int PlayListModel::GetFirstSelected() const
{
    for (int i = 0; i < GetCount(); ++i)
        if (m_entries[i].bSelected)
            return i;
    return -1;
}

void PlayListModel::SetSelected(int index, bool selected)
{
    m_entries.at(index).bSelected = selected;
    NotifyRow(index, SelectedRole);
}

void PlayListModel::SetDropHilited(int index, bool hilited)
{
    m_entries.at(index).bDropHilited = hilited;
    NotifyRow(index, DropHilitedRole);
}

// A path longer than the buffer is cut at a character boundary; the main window refuses every
// path longer than its own buffer, so such a cut path never opens.
void PlayListModel::CopyPlayPath(int index)
{
    orvane::platform::copyBytes(m_szPlayPath, sizeof m_szPlayPath,
                                m_entries.at(index).strPath.constData());
}

void PlayListModel::NotifyRow(int index, int role)
{
    emit dataChanged(this->index(index, 0), this->index(index, 1), {role});
}

int PlayListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : GetCount();
}

int PlayListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant PlayListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= GetCount())
        return {};
    const PlayListEntry& entry = m_entries[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromUtf8(index.column() == 0 ? entry.strName : entry.strPath);
    case SelectedRole:
        return entry.bSelected;
    case DropHilitedRole:
        return entry.bDropHilited;
    case DataValueRole:
        return entry.dwData;
    default:
        return {};
    }
}

QVariant PlayListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == 0 ? QStringLiteral("List") : QStringLiteral("File");
}
