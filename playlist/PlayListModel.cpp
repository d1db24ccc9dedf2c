// The play list model: AddFile, PlayNext, the play request of one entry and the two deletion
// rules, with the entries shown to a list view as two columns.
#include "PlayListModel.h"

#include "platform/ByteString.h"
#include "platform/Message.h"
#include "res/resource.h"

#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cstring>
#include <numeric>

using orvane::platform::WParam;

namespace {

// An entry that did not open: a red cross.
QPixmap FailedMark()
{
    QPixmap mark(PlayListModel::kMarkSize, PlayListModel::kMarkSize);
    mark.fill(Qt::transparent);
    QPainter painter(&mark);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(200, 30, 30), 2));
    painter.drawLine(1, 1, 9, 9);
    painter.drawLine(9, 1, 1, 9);
    return mark;
}

} // namespace

PlayListModel::PlayListModel(QObject* parent) : QAbstractTableModel(parent) {}

void PlayListModel::SetMessageTarget(QObject* target) { m_pTarget = target; }

int PlayListModel::AddFile(const char* path)
{
    // Both refusals return -1 and leave the list as it was: a null path, and one without any '/',
    // so a bare file name is not added.
    if (!path)
        return -1;
    const int n = GetCount();
    const char* slash = std::strrchr(path, '/');
    if (!slash)
        return -1;
    PlayListEntry entry;
    // For "/rec/a.mp4" the name is "a.mp4"; a path that ends in '/' would get an empty name.
    entry.strName = QByteArray(slash + 1);
    entry.strPath = QByteArray(path);
    // The counter only goes up and deletions give nothing back, so a deleted entry's value is not
    // handed to a later one.
    entry.dwData = m_nNextData++;
    InsertEntry(n, entry);
    return n;
}

const char* PlayListModel::PlayNext()
{
    // After the last entry nothing more plays; the list starts over only with the next request.
    if (m_nCurIndex + 1 >= GetCount()) {
        // This must come before the index is reset: SetPlaying clears the flag of the entry
        // m_nCurIndex still names. The other way round, row 0 would be cleared and the last entry
        // would keep bPlaying.
        SetPlaying(-1);
        m_nCurIndex = 0;
        return nullptr;
    }
    // SetPlaying moves m_nCurIndex on, so the lines below already work on the new entry.
    SetPlaying(m_nCurIndex + 1);
    SetPlayed(m_nCurIndex);
    // The row is added to the selection; rows selected before stay selected, and a later
    // DeleteSelection takes them too.
    SetSelected(m_nCurIndex, true);
    CopyPlayPath(m_nCurIndex);
    // The message carries the address of m_szPlayPath, not the text, so the path has to lie in a
    // member that outlives this call. The next CopyPlayPath overwrites it.
    orvane::platform::postMessage(m_pTarget, WM_PLAYLIST_PLAY,
                                  reinterpret_cast<WParam>(m_szPlayPath), 0);
    return m_szPlayPath;
}

// Plays one given entry; unlike PlayNext it leaves the selection alone and uses sendMessage. The
// marks are set before the request goes out, so a receiver that reports through SetPlayingFailure
// while handling it finds this entry by its bPlayed.
void PlayListModel::PlayEntry(int index)
{
    if (index < 0 || index >= GetCount())
        return;
    CopyPlayPath(index);
    SetPlaying(index);
    SetPlayed(index);
    orvane::platform::sendMessage(m_pTarget, WM_PLAYLIST_PLAY,
                                  reinterpret_cast<WParam>(m_szPlayPath), 0);
}

// Deletes one entry and then whatever is still selected. The selection model follows the first
// removal: with row 1 given and row 3 selected, the selected entry lies in row 2 when
// DeleteSelection reads it. An index out of range deletes only the selection.
void PlayListModel::DeleteWithAdjustment(int index)
{
    DeleteEntry(index);
    DeleteSelection();
}

void PlayListModel::SetPlaying(int index)
{
    if (m_bPlaying && m_nCurIndex >= 0 && m_nCurIndex < GetCount())
        m_entries[m_nCurIndex].bPlaying = false;
    // An index out of range, -1 included, only ends the playing state; m_nCurIndex keeps its
    // value.
    m_bPlaying = index >= 0 && index < GetCount();
    if (!m_bPlaying)
        return;
    m_nCurIndex = index;
    m_entries[index].bPlaying = true;
}

void PlayListModel::SetPlayed(int index)
{
    if (index < 0 || index >= GetCount())
        return;
    // Clearing every entry first leaves one played mark at most, which SetPlayingFailure relies on
    // when it takes the first it finds. An index out of range leaves the former mark standing.
    for (PlayListEntry& entry : m_entries)
        entry.bPlayed = false;
    m_entries[index].bPlayed = true;
}

void PlayListModel::SetPlayingFailure(const QString& reason)
{
    // The entry is found by its mark and not by m_nCurIndex, since a file dropped on the player is
    // marked played without becoming current.
    const auto played = std::find_if(m_entries.begin(), m_entries.end(),
                                     [](const PlayListEntry& entry) { return entry.bPlayed; });
    if (played == m_entries.end() || played->strFailure == reason)
        return;
    played->strFailure = reason;
    const int row = static_cast<int>(played - m_entries.begin());
    NotifyRows(row, row, Qt::DecorationRole);
}

void PlayListModel::FollowDeletion(const std::vector<int>& rows)
{
    // `rows` holds the row numbers from before the deletion, and the position found is the number
    // of deleted rows above the current one. With current 5 and rows 1, 3 and 5 that is 2, so the
    // index becomes 3, then 2 because row 5 itself went; PlayNext goes on with row 3, the old row
    // 6.
    const auto above = std::lower_bound(rows.begin(), rows.end(), m_nCurIndex);
    const bool deleted = above != rows.end() && *above == m_nCurIndex;
    m_nCurIndex -= static_cast<int>(above - rows.begin());
    if (deleted && m_bPlaying) {
        m_bPlaying = false;
        --m_nCurIndex;
    }
}

void PlayListModel::InsertEntry(int index, const PlayListEntry& entry)
{
    InsertEntries(index, {entry});
}

// `index` may run from 0 to GetCount(), which appends; it is not checked here.
void PlayListModel::InsertEntries(int index, const std::vector<PlayListEntry>& entries)
{
    if (entries.empty())
        return;
    const int count = static_cast<int>(entries.size());
    // Qt wants the last new row, not the one after it: three entries at 2 are rows 2 to 4.
    beginInsertRows({}, index, index + count - 1);
    m_entries.insert(m_entries.begin() + index, entries.begin(), entries.end());
    endInsertRows();
    // An insertion at the current row itself also pushes it down: with current 4, two entries put
    // in at 4 make it 6.
    if (m_bPlaying && index <= m_nCurIndex)
        m_nCurIndex += count;
    // A moved playing entry comes back here.
    for (int i = 0; i < count; ++i)
        if (entries[static_cast<std::size_t>(i)].bPlaying) {
            // Deleting the entry had cleared m_bPlaying and moved m_nCurIndex above the gap; the
            // flag carried inside the entry is what restores both.
            m_bPlaying = true;
            m_nCurIndex = index + i;
        }
}

void PlayListModel::DeleteEntry(int index)
{
    if (index < 0 || index >= GetCount())
        return;
    // The announcement precedes the erase so that the selection model and the views can adjust
    // while the row still exists.
    beginRemoveRows({}, index, index);
    m_entries.erase(m_entries.begin() + index);
    endRemoveRows();
    FollowDeletion({index});
}

void PlayListModel::DeleteSelection()
{
    // Read before the reset, which empties the selection model.
    const std::vector<int> rows = GetSelectedRows();
    if (rows.empty())
        return;
    // Scattered rows go in one reset: one removal signal per row would cost the views time
    // in proportion to the list for each row. Nothing selected survives the deletion, and the
    // current row, which the reset forgets, is put back where it now lies.
    const int current = m_selection.currentIndex().row();
    int currentAfter = -1;
    if (current >= 0) {
        const auto above = std::lower_bound(rows.begin(), rows.end(), current);
        // With current row 6 and rows 2, 4 and 6 deleted this gives 4, where the old row 7 now
        // lies.
        currentAfter = current - static_cast<int>(above - rows.begin());
    }
    beginResetModel();
    std::size_t next = 0;
    std::size_t kept = 0;
    // Closes the gaps in one pass, which needs `rows` ascending and without duplicates. From a b c
    // d e with rows 1 and 3 deleted, c moves to 1 and e to 2, and the resize cuts the list to 3.
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (next < rows.size() && static_cast<std::size_t>(rows[next]) == i) {
            ++next;
            continue;
        }
        if (kept != i)
            m_entries[kept] = std::move(m_entries[i]);
        ++kept;
    }
    m_entries.resize(kept);
    endResetModel();
    FollowDeletion(rows);
    // If the last rows went, the computed row can lie past the end and is drawn back to the last
    // one. NoUpdate keeps this from selecting it.
    if (currentAfter >= 0 && GetCount() > 0)
        m_selection.setCurrentIndex(index(std::min(currentAfter, GetCount() - 1), 0),
                                    QItemSelectionModel::NoUpdate);
}

std::vector<int> PlayListModel::GetSelectedRows() const
{
    // The ranges of a selection never overlap on the same cells, but a row may be covered by
    // one range per column: merge the row spans.
    std::vector<std::pair<int, int>> spans;
    for (const QItemSelectionRange& range : m_selection.selection())
        spans.emplace_back(range.top(), range.bottom());
    std::sort(spans.begin(), spans.end());
    std::vector<int> rows;
    int next = 0; // the first row not taken yet
    // Spans 2-4, 2-4 and 6-7 give 2, 3, 4, 6, 7: after the first, `next` is 5, so the second adds
    // nothing. The result is ascending and free of duplicates, as DeleteSelection and
    // FollowDeletion require.
    for (const auto& [top, bottom] : spans) {
        for (int row = std::max(top, next); row <= bottom; ++row)
            rows.push_back(row);
        next = std::max(next, bottom + 1);
    }
    return rows;
}

int PlayListModel::GetSelectedCount() const
{
    return static_cast<int>(GetSelectedRows().size());
}

void PlayListModel::SetSelected(int index, bool selected)
{
    if (index < 0 || index >= GetCount())
        return;
    // The Rows flag widens column 0 to the whole row; the other rows keep their state.
    m_selection.select(this->index(index, 0),
                       (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                           QItemSelectionModel::Rows);
}

void PlayListModel::SelectRows(int first, int count)
{
    if (count <= 0)
        return;
    // One range covers the block whatever its length. The rows must exist, as index() gives an
    // invalid index outside the table.
    const QItemSelection rows(index(first, 0), index(first + count - 1, columnCount() - 1));
    m_selection.select(rows, QItemSelectionModel::Select);
}

void PlayListModel::SetDropHilited(int index, bool hilited)
{
    if (index == -1) {
        for (PlayListEntry& entry : m_entries)
            entry.bDropHilited = hilited;
        // An empty list has no row 0 to report as changed.
        if (!m_entries.empty())
            NotifyRows(0, GetCount() - 1, DropHilitedRole);
        return;
    }
    if (index < 0 || index >= GetCount())
        return;
    m_entries[index].bDropHilited = hilited;
    NotifyRows(index, index, DropHilitedRole);
}

void PlayListModel::SortItems(PFNLVCOMPARE pfnCompare, std::uintptr_t param)
{
    std::vector<int> order(m_entries.size()); // order[new row] = old row
    std::iota(order.begin(), order.end(), 0);
    // Row numbers are sorted instead of entries, so that the old places stay known for everything
    // remapped below. pfnCompare must order consistently, or the sort's result is undefined.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return pfnCompare(m_entries[a].dwData, m_entries[b].dwData, param) < 0;
    });
    // The inverse of `order`: when `order` is 1, 2, 0, the old rows 0, 1, 2 go to 2, 0, 1.
    std::vector<int> newRow(order.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        newRow[order[i]] = static_cast<int>(i);

    // The selection is carried over here as whole runs of rows: left to the persistent
    // indexes, a scattered selection would cost one index per selected row.
    std::vector<int> selected = GetSelectedRows();
    m_selection.clearSelection();
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<PlayListEntry> sorted;
    sorted.reserve(m_entries.size());
    for (int old : order)
        sorted.push_back(std::move(m_entries[old]));
    m_entries = std::move(sorted);
    // Fetched after layoutAboutToBeChanged, because receivers may create persistent indexes in
    // answer to that signal.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& old : from)
        to.append(index(newRow[old.row()], old.column()));
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);

    // Only while m_bPlaying holds is m_nCurIndex sure to be a row; after a deletion it can be -1.
    if (m_bPlaying)
        m_nCurIndex = newRow[m_nCurIndex];
    for (int& row : selected)
        row = newRow[row];
    // The remapped rows are out of order, and runs show only once sorted: old rows 0 and 2 with
    // `newRow` 2, 0, 1 become 2 and 1, then the single run 1-2.
    std::sort(selected.begin(), selected.end());
    QItemSelection runs;
    for (std::size_t i = 0; i < selected.size();) {
        std::size_t end = i + 1;
        while (end < selected.size() && selected[end] == selected[end - 1] + 1)
            ++end;
        runs.select(index(selected[i], 0), index(selected[end - 1], columnCount() - 1));
        i = end;
    }
    m_selection.select(runs, QItemSelectionModel::Select);
}

// A path longer than the buffer is cut at a character boundary; the main window refuses every
// path longer than its own buffer, so such a cut path never opens.
void PlayListModel::CopyPlayPath(int index)
{
    orvane::platform::copyBytes(m_szPlayPath, sizeof m_szPlayPath,
                                m_entries.at(index).strPath.constData());
}

void PlayListModel::NotifyRows(int first, int last, int role)
{
    emit dataChanged(index(first, 0), index(last, 1), {role});
}

int PlayListModel::rowCount(const QModelIndex& parent) const
{
    // A table has no rows below a cell, so a valid parent gets 0.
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
    case DropHilitedRole:
        return entry.bDropHilited;
    case Qt::DecorationRole:
        // Only column 0 carries the mark, while the tip below answers for both columns.
        if (index.column() == 0 && !entry.strFailure.isEmpty())
            return FailedMark();
        return {};
    case Qt::ToolTipRole:
        return entry.strFailure.isEmpty() ? QVariant() : QVariant(entry.strFailure);
    default:
        return {};
    }
}

QVariant PlayListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    return section == 0 ? QStringLiteral("List") : QStringLiteral("File");
}

Qt::ItemFlags PlayListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}
