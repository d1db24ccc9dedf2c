// The play list's list view: striped rows and background, and the sort comparison.
#include "ColoredListCtrl.h"

#include "platform/Trace.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>
#include <cstring>

namespace {

// How each cell is drawn: black text on the row's colour. Selected and drop-highlighted rows
// keep the view's standard selection look.
class CustomDraw : public QStyledItemDelegate {
public:
    explicit CustomDraw(CColoredListCtrl* list) : QStyledItemDelegate(list), m_list(list) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        // The base call comes first because it fills in the text, palette and brush from the
        // model; the colours set below would be overwritten by it.
        QStyledItemDelegate::initStyleOption(option, index);
        option->palette.setColor(QPalette::Text, Qt::black);
        option->backgroundBrush = index.row() % 2 ? m_list->m_clrOddRow : m_list->m_clrEvenRow;
        // The drop target borrows the selected look for this drawing only; the view's real
        // selection is not touched.
        if (index.data(PlayListModel::DropHilitedRole).toBool())
            option->state |= QStyle::State_Selected;
    }

    // A failed entry's reason; otherwise a tip with the whole text, for texts that the cell
    // cuts off only.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override
    {
        if (event->type() != QEvent::ToolTip || !index.isValid())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const QString reason = index.data(Qt::ToolTipRole).toString();
        if (!reason.isEmpty()) {
            QToolTip::showText(event->globalPos(), reason, view->viewport(), option.rect);
            return true;
        }
        // `option` is const and does not yet carry the cell's text, so a copy is filled in the
        // same way as for drawing and then measured.
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        QStyle* style = view->style();
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        // The margin is taken off both sides. With a text rectangle 100 wide and a focus margin of
        // 2, margin is 3 and room 94, so a text 95 wide gets a tip and one 94 wide does not.
        const int room = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, view).width() -
                         2 * margin;
        if (cell.fontMetrics.horizontalAdvance(cell.text) > room)
            QToolTip::showText(event->globalPos(), cell.text, view->viewport(), option.rect);
        else
            QToolTip::hideText();
        return true;
    }

private:
    CColoredListCtrl* m_list;
};

} // namespace

SortParam::SortParam(const PlayListModel* pList, int nSortColumn, int nSortDirection)
    : pList(pList), nSortColumn(nSortColumn), nSortDirection(nSortDirection)
{
    for (int i = 0; i < pList->GetCount(); ++i) {
        const PlayListEntry& entry = pList->GetEntry(i);
        if (entry.dwData >= m_firstText.size())
            m_firstText.resize(entry.dwData + 1, nullptr);
        if (!m_firstText[entry.dwData])
            m_firstText[entry.dwData] = nSortColumn == 0 ? &entry.strName : &entry.strPath;
    }
}

CColoredListCtrl::CColoredListCtrl(QWidget* parent) : QTableView(parent)
{
    setItemDelegate(new CustomDraw(this));
    setSelectionBehavior(SelectRows);
    setSelectionMode(ExtendedSelection);
    setEditTriggers(NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
    setTabKeyNavigation(false);
    setCornerButtonEnabled(false);
    // Rows are dragged out, never dropped in by the view itself: the play list window follows
    // the drag and takes files dropped anywhere on it.
    setDragDropMode(DragOnly);
    viewport()->setAcceptDrops(false);
    // The erase step paints every pixel of the rows' background.
    viewport()->setAutoFillBackground(false);

    verticalHeader()->hide();
    // Rows keep one fixed height, which lets GetCountPerPage() divide by the default section size.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(false);
    horizontalHeader()->setHighlightSections(false);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &CColoredListCtrl::columnClick);
}

int CColoredListCtrl::CompareByColumn(std::uintptr_t data1, std::uintptr_t data2,
                                      std::uintptr_t param)
{
    // The SortParam must outlive the sort, and since it holds addresses of the entries' own
    // strings, the list's entries must stay in place until the sort is done.
    const auto* sort = reinterpret_cast<const SortParam*>(param);
    const QByteArray& t1 = *sort->m_firstText.at(data1);
    const QByteArray& t2 = *sort->m_firstText.at(data2);
    orvane::platform::trace("%s,%s,%d,%d\n", t1.constData(), t2.constData(),
                            static_cast<int>(data1), static_cast<int>(data2));
    // Only the length both texts have is compared first. "AB" against "ABC" agrees over 2 bytes,
    // so the lengths decide and r is -1: returned as -1 when ascending, as 1 when descending.
    const int common = static_cast<int>(std::min(t1.size(), t2.size()));
    int r = std::memcmp(t1.constData(), t2.constData(), static_cast<std::size_t>(common));
    if (r == 0)
        r = t1.size() < t2.size() ? -1 : t1.size() > t2.size() ? 1 : 0;
    // memcmp promises only a sign, so the result is brought to -1, 0 or 1 before it may be
    // negated; equal texts give 0 in both directions.
    r = r < 0 ? -1 : r > 0 ? 1 : 0;
    return sort->nSortDirection ? r : -r;
}

int CColoredListCtrl::GetCountPerPage() const
{
    // Whole rows only: a height of 205 with rows of 20 gives 10. The lower bound of 1 keeps the
    // division from failing on a section size of 0.
    return viewport()->height() / std::max(1, verticalHeader()->defaultSectionSize());
}

void CColoredListCtrl::OnEraseBkgnd(QPainter& dc)
{
    const QRect r = viewport()->rect();
    // The whole area is filled first, since the viewport no longer fills itself; what no band
    // covers afterwards, such as the space below the rows, keeps this colour.
    dc.fillRect(r, m_clrOddRow);
    const int count = model() ? model()->rowCount() : 0;
    const int n = GetCountPerPage();
    // Entries are counted from the top of the list, not from the first one shown.
    for (int i = 0; i <= n && i + 1 < count; ++i) {
        // A band ends where the next row begins, which is why the loop stops one short of the last
        // entry: 5 entries on a page of 10 give bands for rows 0 to 3. The `i <= n` bound takes in
        // one row beyond the full ones, for a row cut off at the bottom.
        const int top = rowViewportPosition(i);
        const int bottom = rowViewportPosition(i + 1);
        dc.fillRect(QRect(r.left(), top, r.width(), bottom - top),
                    i % 2 ? m_clrOddRow : m_clrEvenRow);
    }
}

void CColoredListCtrl::paintEvent(QPaintEvent* e)
{
    {
        // This painter lives in a block of its own because it must be finished before
        // QTableView::paintEvent() opens another on the same viewport. The background goes first,
        // so the cells are drawn over it.
        QPainter dc(viewport());
        dc.setClipRegion(e->region());
        OnEraseBkgnd(dc);
    }
    QTableView::paintEvent(e);
}

// Replaces Qt's own drag entirely: the base method is not called, so no QDrag starts here and the
// receiver of beginDrag carries the drag out.
void CColoredListCtrl::startDrag(Qt::DropActions)
{
    // Only the left button drags entries.
    if (QApplication::mouseButtons() & Qt::LeftButton)
        emit beginDrag(currentIndex().row());
}

void CColoredListCtrl::mouseDoubleClickEvent(QMouseEvent* e)
{
    QTableView::mouseDoubleClickEvent(e);
    // A click below the last row finds an invalid index, whose row() is -1, so the signal is still
    // sent and reports no entry.
    if (e->button() == Qt::LeftButton)
        emit dblClk(indexAt(e->position().toPoint()).row());
}

void CColoredListCtrl::mouseReleaseEvent(QMouseEvent* e)
{
    QTableView::mouseReleaseEvent(e);
    // Sent on release and after the base class has finished with the event, so a receiver that
    // changes the list or opens a menu does not interrupt the view's own handling.
    if (e->button() == Qt::RightButton)
        emit rClick(indexAt(e->position().toPoint()).row());
}
