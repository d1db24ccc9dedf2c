// The play list's list view (report view over PlayListModel): rows on two alternating light
// colours with black text, the same stripes behind the rows, and the text comparison that the
// play list's sort uses. Everything else is Qt's table view.
#pragma once

#include "playlist/PlayListModel.h"

#include <QColor>
#include <QTableView>

#include <cstdint>
#include <unordered_map>

// What one sort hands every comparison.
struct SortParam {
    SortParam(const PlayListModel* pList, int nSortColumn, int nSortDirection);

    const PlayListModel* pList;
    int nSortColumn;    // 0 "List", 1 "File"
    int nSortDirection; // nonzero ascending, 0 descending
    // Entries are told apart by their data values, which several entries may share; each
    // value stands for the column's text of the first entry from the top that carries it.
    // Looked up once per sort, not in every comparison.
    std::unordered_map<quint32, const QByteArray*> m_firstText;
};

class CColoredListCtrl : public QTableView {
    Q_OBJECT
public:
    explicit CColoredListCtrl(QWidget* parent = nullptr);

    // The sort comparison: data1 and data2 are data values, param a SortParam*. Texts compare
    // as unsigned bytes; the shorter of two texts that agree so far is the smaller.
    static int CompareByColumn(std::uintptr_t data1, std::uintptr_t data2, std::uintptr_t param);

    // Paints the background the rows lie on: the odd colour, with a band for each entry from
    // the top that has a following entry, up to the number of rows a page holds.
    void OnEraseBkgnd(QPainter& dc);
    // Rows that fit completely in the visible area.
    int GetCountPerPage() const;

    const QColor m_clrEvenRow{240, 247, 249}; // rows 0, 2, 4, ...
    const QColor m_clrOddRow{229, 232, 239};  // rows 1, 3, 5, ... and the area below the rows

signals:
    // The list's notifications to the window it sits in; an item of -1 means no entry.
    void beginDrag(int nItem);     // the left button pressed on an entry and moved
    void dblClk(int nItem);        // left double click
    void rClick(int nItem);        // right click
    void columnClick(int nColumn); // click on a column header

protected:
    void paintEvent(QPaintEvent* e) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
};
