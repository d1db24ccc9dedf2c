// The bookmark and unplaced-file lists.
#include "review/ReviewLists.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace cat = orvane::catalogue;

namespace {

// Keeps the first 19 characters, the length of YYYY-MM-DD HH:MM:SS, so a fraction such as .250 is
// cut from the display while the stored time keeps it.
QString shortTime(std::int64_t ms) { return QString::fromStdString(cat::formatTime(ms).substr(0, 19)); }

// Both panels build on this list. Sorting is left off, and they rely on that: the index of a
// top-level item is also the index of its bookmark or file in the panel's vector.
QTreeWidget* makeList(QWidget* parent, const QStringList& headers)
{
    auto* list = new QTreeWidget(parent);
    list->setHeaderLabels(headers);
    // Hides the expand arrows at the top level, so a panel that gives its items children has to
    // expand them itself.
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setFocusPolicy(Qt::ClickFocus);
    list->header()->setStretchLastSection(true);
    return list;
}

// The reasons the engine gives for a file it cannot index, for the translator to find; a
// reason may go on after ": " with what the system said, which stays as it is.
[[maybe_unused]] constexpr const char* kEngineReasons[] = {
    QT_TRANSLATE_NOOP("EngineReason", "cannot read"),        QT_TRANSLATE_NOOP("EngineReason", "read error"),
    QT_TRANSLATE_NOOP("EngineReason", "cancelled"),          QT_TRANSLATE_NOOP("EngineReason", "the container does not open"),
    QT_TRANSLATE_NOOP("EngineReason", "no video stream"),    QT_TRANSLATE_NOOP("EngineReason", "no keyframe"),
    QT_TRANSLATE_NOOP("EngineReason", "empty file"),         QT_TRANSLATE_NOOP("EngineReason", "not a regular file"),
    QT_TRANSLATE_NOOP("EngineReason", "no video stream found"), QT_TRANSLATE_NOOP("EngineReason", "no complete picture"),
    QT_TRANSLATE_NOOP("EngineReason", "cannot index"),
};

} // namespace

// Only the words before the first ": " are looked up. "read error: device gone" becomes the
// translated "read error" with ": device gone" put back behind it; a head without a translation
// comes back unchanged.
QString engineReason(const std::string& reason)
{
    const std::size_t colon = reason.find(": ");
    // Without a colon, find gives npos, and substr(0, npos) is the whole reason.
    const std::string head = reason.substr(0, colon);
    QString out = QCoreApplication::translate("EngineReason", head.c_str());
    if (colon != std::string::npos)
        out += QString::fromStdString(reason.substr(colon));
    return out;
}

// The bookmark's note and channel fill the fields and are written back only after OK, so a
// cancelled dialog leaves b as it was. The time is shown but cannot be changed here.
bool askBookmark(QWidget* parent, const QString& title, const QStringList& channels, cat::Bookmark& b)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(title);
    auto* form = new QFormLayout(&dialog);
    auto* note = new QLineEdit(QString::fromStdString(b.note), &dialog);
    auto* channel = new QComboBox(&dialog);
    // The label is translated, the item's data is not: an empty string there stands for all
    // channels, as it does in the bookmark.
    channel->addItem(QCoreApplication::translate("BookmarkPanel", "All channels"), QString());
    for (const QString& c : channels)
        channel->addItem(c, c);
    // findData gives -1 for a name that is not offered; raised to 0, it selects the first item, so
    // the box always has a choice.
    channel->setCurrentIndex(std::max(0, channel->findData(QString::fromStdString(b.channel))));
    form->addRow(QCoreApplication::translate("BookmarkPanel", "Time"), new QLabel(shortTime(b.atMs), &dialog));
    form->addRow(QCoreApplication::translate("BookmarkPanel", "Channel"), channel);
    form->addRow(QCoreApplication::translate("BookmarkPanel", "Note"), note);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    note->setFocus();
    if (dialog.exec() != QDialog::Accepted)
        return false;
    b.note = note->text().toStdString();
    b.channel = channel->currentData().toString().toStdString();
    return true;
}

// Edit and Remove start disabled and follow the selection, where an id of 0 means that no bookmark
// is selected. They pass the id rather than the row to edit() and remove(), which other code can
// call in the same way.
BookmarkPanel::BookmarkPanel(cat::Catalogue* catalogue, QWidget* parent)
    : QWidget(parent), m_catalogue(catalogue), m_list(makeList(this, {tr("Time"), tr("Channel"), tr("Note")})),
      m_edit(new QPushButton(tr("Edit..."), this)), m_remove(new QPushButton(tr("Remove"), this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(m_edit);
    row->addWidget(m_remove);
    row->addStretch(1);
    layout->addLayout(row);
    for (QPushButton* b : {m_edit, m_remove}) {
        // Without a focus policy, a click on a button leaves the keyboard focus where it was.
        b->setFocusPolicy(Qt::NoFocus);
        b->setEnabled(false);
    }
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, [this] {
        m_edit->setEnabled(selected() != 0);
        m_remove->setEnabled(selected() != 0);
    });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        const int row = m_list->indexOfTopLevelItem(item);
        if (row >= 0 && row < static_cast<int>(m_bookmarks.size()) && onGoTo)
            onGoTo(m_bookmarks[static_cast<std::size_t>(row)]);
    });
    connect(m_edit, &QPushButton::clicked, this, [this] { edit(selected()); });
    connect(m_remove, &QPushButton::clicked, this, [this] { remove(selected()); });
}

// The vector is replaced first and the rows are built from it in the same order, so row n stays
// bookmark n. Clearing the list drops the selection, which switches both buttons off again.
void BookmarkPanel::reload(const QStringList& channels)
{
    m_channels = channels;
    m_bookmarks = m_catalogue->annotations().bookmarks();
    m_list->clear();
    for (const cat::Bookmark& b : m_bookmarks) {
        auto* item = new QTreeWidgetItem(
            {shortTime(b.atMs), b.channel.empty() ? tr("all") : QString::fromStdString(b.channel), QString::fromStdString(b.note)});
        // A long note may be cut off by the column, so the tooltip carries all of it.
        item->setToolTip(2, item->text(2));
        m_list->addTopLevelItem(item);
    }
    m_list->resizeColumnToContents(0);
    m_list->resizeColumnToContents(1);
}

// Gives the bookmark's id, or 0 when nothing is selected; the row is checked against the vector
// before it is used as an index.
std::int64_t BookmarkPanel::selected() const
{
    const QList<QTreeWidgetItem*> items = m_list->selectedItems();
    const int row = items.isEmpty() ? -1 : m_list->indexOfTopLevelItem(items.front());
    return row >= 0 && row < static_cast<int>(m_bookmarks.size()) ? m_bookmarks[static_cast<std::size_t>(row)].id : 0;
}

// Works on a copy of the bookmark, so neither a cancelled dialog nor a failed update touches
// m_bookmarks. The rows are not refreshed here: that is left to whoever sets onChanged, by calling
// reload(). An id that is not in the list gives false.
bool BookmarkPanel::edit(std::int64_t id)
{
    for (cat::Bookmark b : m_bookmarks)
        if (b.id == id) {
            if (!askBookmark(this, tr("Edit bookmark"), m_channels, b) || !m_catalogue->annotations().updateBookmark(b))
                return false;
            if (onChanged)
                onChanged();
            return true;
        }
    return false;
}

bool BookmarkPanel::remove(std::int64_t id)
{
    for (const cat::Bookmark& b : m_bookmarks)
        if (b.id == id) {
            // The catalogue is asked to remove only after Yes; closing the box counts as No. Both
            // texts go into one arg() call, so a "%1" or "%2" inside a note is shown as written
            // and not filled in.
            if (QMessageBox::question(this, tr("Remove bookmark"),
                                      tr("Remove the bookmark at %1?\n%2").arg(shortTime(b.atMs), QString::fromStdString(b.note))) !=
                    QMessageBox::Yes ||
                !m_catalogue->annotations().removeBookmark(id))
                return false;
            if (onChanged)
                onChanged();
            return true;
        }
    return false;
}

UnplacedPanel::UnplacedPanel(cat::Catalogue* catalogue, QWidget* parent)
    : QWidget(parent), m_catalogue(catalogue), m_list(makeList(this, {tr("File, and why it is not on the time line")})),
      m_place(new QPushButton(tr("Set start time..."), this)), m_passedOver(new QLabel(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(m_place);
    row->addWidget(m_passedOver, 1);
    layout->addLayout(row);
    m_passedOver->setWordWrap(true);
    m_place->setFocusPolicy(Qt::NoFocus);
    m_place->setEnabled(false);
    // Undoes the setting from makeList, so that file names and the reasons under them are each
    // measured for their own height.
    m_list->setUniformRowHeights(false);
    m_list->setIndentation(12);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, [this] {
        const int row = selectedRow();
        // An empty reason marks a file that lacks only a clock, the one kind a start time helps.
        // The row is tested first, since -1 must not reach the vector.
        m_place->setEnabled(row >= 0 && m_files[static_cast<std::size_t>(row)].reason.empty());
    });
    // A double click does not pass through the button and its disabled state, so placeSelected()
    // checks the reason again itself.
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { placeSelected(); });
    connect(m_place, &QPushButton::clicked, this, [this] { placeSelected(); });
}

void UnplacedPanel::reload()
{
    m_files = m_catalogue->footage().unplaced();
    m_list->clear();
    // The file's name, and under it why it is not on the time line.
    for (const cat::Unplaced& f : m_files) {
        const QString path = QString::fromStdString(f.path);
        auto* item = new QTreeWidgetItem({QFileInfo(path).fileName()});
        item->setToolTip(0, path);
        auto* why = new QTreeWidgetItem(item, {f.reason.empty() ? tr("no recorder clock: give it a start time")
                                                                : engineReason(f.reason)});
        // Enabled but not selectable: a selection can then only be a top-level item, whose index
        // is the file's row in m_files.
        why->setFlags(Qt::ItemIsEnabled);
        why->setForeground(0, f.reason.empty() ? QColor(40, 110, 40) : QColor(170, 40, 40));
        why->setToolTip(0, why->text(0));
        m_list->addTopLevelItem(item);
        // Expanding takes effect only once the item is in the tree, so this follows
        // addTopLevelItem.
        item->setExpanded(true);
    }
}

// Nothing selected gives -1, and so does a row beyond m_files; callers therefore need to test only
// for a negative value.
int UnplacedPanel::selectedRow() const
{
    const QList<QTreeWidgetItem*> items = m_list->selectedItems();
    const int row = items.isEmpty() ? -1 : m_list->indexOfTopLevelItem(items.front());
    return row < static_cast<int>(m_files.size()) ? row : -1;
}

int UnplacedPanel::count() const { return static_cast<int>(m_files.size()); }

bool UnplacedPanel::placeSelected()
{
    const int row = selectedRow();
    if (row < 0 || !m_files[static_cast<std::size_t>(row)].reason.empty())
        return false;
    const cat::Unplaced& file = m_files[static_cast<std::size_t>(row)];
    // The name and the channel are filled in by one arg() call, so a percent sign with a digit in
    // a file name is left alone.
    const QString text = QInputDialog::getText(
        this, tr("Start time"),
        tr("When the first picture of %1 was recorded, by %2's recorder clock (YYYY-MM-DD HH:MM:SS[.mmm]):")
            .arg(QFileInfo(QString::fromStdString(file.path)).fileName(), QString::fromStdString(file.channel)));
    std::int64_t ms = 0;
    // getText gives an empty string on Cancel, so that and an empty answer both end here without a
    // warning.
    if (text.isEmpty())
        return false;
    if (!cat::parseTime(text.trimmed().toStdString(), ms)) {
        QMessageBox::warning(this, tr("Start time"), tr("Not a date and time: %1").arg(text));
        return false;
    }
    return place(row, ms);
}

// Checks only the row, not the file's reason; placeSelected() does that before it asks. When the
// catalogue refuses the start, the list stays as it is and onPlaced is not called.
bool UnplacedPanel::place(int row, std::int64_t startMs)
{
    if (row < 0 || row >= count())
        return false;
    // A copy, because reload() replaces m_files and the channel is still needed after it.
    const cat::Unplaced file = m_files[static_cast<std::size_t>(row)];
    if (!m_catalogue->indexer().setStart(file.path, startMs))
        return false;
    reload();
    // startMs is on the recorder's clock, while onPlaced wants the moment on the time line, so the
    // channel's offset is added: a start of 60000 with an offset of 5000 is reported as 65000.
    if (onPlaced)
        onPlaced(startMs + m_catalogue->annotations().offset(file.channel));
    return true;
}

// Files that are no recordings are not listed; that they were there is said.
void UnplacedPanel::setPassedOver(int files)
{
    // The count goes in as tr's number, which lets a translation choose its plural form; zero
    // empties the label.
    m_passedOver->setText(files > 0 ? tr("%n other file(s), no recordings, passed over", nullptr, files) : QString());
}
