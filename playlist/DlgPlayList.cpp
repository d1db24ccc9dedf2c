// The play list window.
#include "DlgPlayList.h"

#include "playlist/RecordingFolder.h"

#include "platform/ByteString.h"
#include "platform/Trace.h"
#include "platform/Window.h"
#include "res/Resources.h"
#include "res/SkinLayout.h"
#include "res/resource.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <QWindow>

using orvane::platform::trace;

namespace {

constexpr int kPathBytes = 512;
// Where the chooser opened files last, kept across runs.
constexpr const char* kLastFolderKey = "playlist/lastFolder";
// The smallest the frame lets the window become: both buttons side by side and some rows.
constexpr QSize kMinimumSize(180, 120);

// Qt draws a drag cursor from a picture with its hot spot in the picture's centre, and has no
// picture of the system's arrow: the arrow is drawn here with its tip in the centre.
QPixmap ArrowCursorImage()
{
    QPixmap image(32, 48);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.translate(16, 24);
    const QPoint arrow[] = {{0, 0}, {0, 15}, {4, 11}, {7, 18}, {9, 17}, {6, 10}, {11, 10}};
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    painter.drawPolygon(arrow, static_cast<int>(std::size(arrow)));
    return image;
}

Qt::CursorShape FrameCursor(Qt::Edges edges)
{
    if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
        return Qt::SizeFDiagCursor;
    if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge))
        return Qt::SizeBDiagCursor;
    if (edges & (Qt::LeftEdge | Qt::RightEdge))
        return Qt::SizeHorCursor;
    if (edges & (Qt::TopEdge | Qt::BottomEdge))
        return Qt::SizeVerCursor;
    return Qt::ArrowCursor;
}

} // namespace

QList<QByteArray> CDlgPlayList::DroppedFiles(const QMimeData* data)
{
    QList<QByteArray> files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            files.append(QFile::encodeName(url.toLocalFile()));
    return files;
}

CDlgPlayList::CDlgPlayList(QWidget* pParent)
    : QDialog(pParent), m_bmpSkin(res::loadBitmap(IDB_PLAYLIST_SKIN))
{
}

CDlgPlayList::~CDlgPlayList()
{
    qApp->removeEventFilter(this);
}

BOOL CDlgPlayList::Create(unsigned nIDTemplate, QWidget* pParentWnd)
{
    Q_ASSERT(nIDTemplate == IDD_PLAYLIST);
    // WS_POPUP without a caption, owned by the player: it stays above its owner and has no
    // task bar entry of its own. The frame is the window's own edges (FrameEdgesAt).
    setParent(pParentWnd, Qt::Tool | Qt::FramelessWindowHint);
    m_model.SetMessageTarget(pParentWnd);
    setAcceptDrops(true);
    setMouseTracking(true);
    setMinimumSize(kMinimumSize);
    QFont font;
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei")});
    font.setPointSize(9);
    setFont(font);
    resize(skin::kPlaylistTemplateWidth, skin::kPlaylistTemplateHeight);
    // Sees every key of the window before its controls do, and, during a drag, every drag
    // event of the program.
    qApp->installEventFilter(this);
    return OnInitDialog();
}

void CDlgPlayList::DoDataExchange()
{
    const auto bind = [this](QWidget& control, int id, const skin::Rect& rc) {
        control.setParent(this);
        orvane::platform::setControlId(&control, id);
        control.setGeometry(rc.x, rc.y, rc.w, rc.h);
    };
    bind(m_btnAdd, IDOK, skin::kAddButton);
    bind(m_btnClose, IDCANCEL, skin::kCloseButton);
    bind(m_listFiles, IDC_PLAYLIST_LIST, skin::kPlaylistList);
    m_btnAdd.setText(QStringLiteral("Add"));
    m_btnClose.setText(QStringLiteral("Close"));
    m_btnAdd.PreSubclassWindow();
    m_btnClose.PreSubclassWindow();
    m_btnAdd.setDefault(true);
    m_listFiles.setModel(&m_model);
    QItemSelectionModel* own = m_listFiles.selectionModel();
    m_listFiles.setSelectionModel(m_model.selectionModel());
    delete own;
    m_bBound = 1;
}

BOOL CDlgPlayList::OnInitDialog()
{
    DoDataExchange();
    m_listFiles.setColumnWidth(0, 128);
    m_listFiles.setColumnWidth(1, 512);

    connect(&m_btnAdd, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(&m_btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(&m_listFiles, &CColoredListCtrl::dblClk, this, [this](int n) { OnListDblClk(n); });
    connect(&m_listFiles, &CColoredListCtrl::rClick, this, [this](int n) { OnListRClick(n); });
    connect(&m_listFiles, &CColoredListCtrl::beginDrag, this,
            [this](int n) { OnListBeginDrag(n); });
    connect(&m_listFiles, &CColoredListCtrl::columnClick, this,
            [this](int n) { OnListColumnClick(n); });
    return 1;
}

// Not consumed: the key goes on to the window and its controls as usual.
void CDlgPlayList::PreTranslateMessage(QObject*, QEvent* pMsg)
{
    if (pMsg->type() != QEvent::KeyPress)
        return;
    trace("WM_KEYDOWN\r\n");
    if (static_cast<QKeyEvent*>(pMsg)->key() == Qt::Key_Delete) {
        trace("VK_DELETE\r\n");
        m_model.DeleteSelection();
    }
}

bool CDlgPlayList::eventFilter(QObject* watched, QEvent* e)
{
    if (m_pDragImage && FollowDrag(watched, e))
        return true;
    const bool escape = (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) &&
                        static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape;
    if (m_pDragImage && escape)
        return true;
    if (e->type() == QEvent::KeyPress) {
        // A key its receiver ignores travels on to the parents, through the filters again:
        // only its first delivery, to the window's focus widget, counts.
        QWidget* focus = focusWidget();
        if (watched == (focus ? focus : this)) {
            PreTranslateMessage(watched, e);
            // Enter is the Add button's, as the default button's of a dialog, unless another
            // button has the focus: the list's own handling must not end the window.
            const int key = static_cast<QKeyEvent*>(e)->key();
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !qobject_cast<QPushButton*>(focus)) {
                OnOK();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, e);
}

void CDlgPlayList::OnOK()
{
    // No parent given: the chooser belongs to the application's main window. It opens where
    // files were chosen last.
    QSettings settings;
    QFileDialog chooser(orvane::platform::mainWindow(), QString(),
                        settings.value(QLatin1String(kLastFolderKey)).toString(), RecordingFilter());
    chooser.setFileMode(QFileDialog::ExistingFiles);
    chooser.setAcceptMode(QFileDialog::AcceptOpen);
    if (!chooser.exec())
        return;
    settings.setValue(QLatin1String(kLastFolderKey), chooser.directory().absolutePath());
    QList<QByteArray> paths;
    for (const QString& file : chooser.selectedFiles())
        paths.append(QFile::encodeName(file));
    OnDropFiles(paths);
}

// Each path goes through a buffer of the play list's path size: a longer one is cut there,
// on a character boundary. A folder adds the recordings inside it.
void CDlgPlayList::OnDropFiles(const QList<QByteArray>& files)
{
    for (const QByteArray& file : ExpandFolders(files)) {
        char szPath[kPathBytes];
        orvane::platform::copyBytes(szPath, sizeof szPath, file.constData());
        AddFile(szPath);
    }
}

void CDlgPlayList::dragEnterEvent(QDragEnterEvent* e)
{
    if (!DroppedFiles(e->mimeData()).isEmpty())
        e->acceptProposedAction();
}

void CDlgPlayList::dropEvent(QDropEvent* e)
{
    const QList<QByteArray> files = DroppedFiles(e->mimeData());
    if (files.isEmpty())
        return;
    e->acceptProposedAction();
    OnDropFiles(files);
}

void CDlgPlayList::resizeEvent(QResizeEvent*)
{
    OnSize(width(), height());
}

void CDlgPlayList::OnSize(int cx, int cy)
{
    if (!m_bBound)
        return;
    m_listFiles.setGeometry(10, 15, cx - 20, cy - 60);
    const QSize button = m_btnAdd.size();
    m_btnAdd.move(10, cy - 10 - button.height());
    m_btnClose.move(cx - 10 - button.width(), cy - 10 - button.height());
    update();
}

void CDlgPlayList::paintEvent(QPaintEvent*)
{
    OnPaint();
}

void CDlgPlayList::OnPaint()
{
    if (isMinimized())
        return;
    QPainter painter(this);
    painter.drawImage(rect(), m_bmpSkin);
}

void CDlgPlayList::OnListDblClk(int nItem)
{
    if (nItem < 0)
        return;
    m_model.PlayEntry(nItem);
}

void CDlgPlayList::OnListRClick(int nItem)
{
    if (nItem < 0 || nItem >= m_model.GetCount())
        return;
    m_nMenuItem = nItem;
    QMenu menu;
    menu.addAction(QStringLiteral("删除"))->setData(ID_PLAYLIST_DELETE);
    const QAction* chosen = menu.exec(QCursor::pos());
    if (chosen && chosen->data().toInt() == ID_PLAYLIST_DELETE)
        m_model.DeleteWithAdjustment(m_nMenuItem);
}

void CDlgPlayList::OnListColumnClick(int nColumn)
{
    const int column = m_listFiles.property("SORT_COLUMN").toInt();
    int direction = m_listFiles.property("SORT_DIRECTION").toInt();
    if (nColumn == column) {
        direction = (direction + 1) % 2;
        m_listFiles.setProperty("SORT_DIRECTION", direction);
    }
    m_listFiles.setProperty("SORT_COLUMN", nColumn);
    const SortParam param(&m_model, nColumn, direction);
    m_model.SortItems(&CColoredListCtrl::CompareByColumn, reinterpret_cast<std::uintptr_t>(&param));
}

QPixmap CDlgPlayList::RowImage(int nItem) const
{
    QRect row;
    for (int column = 0; column < m_model.columnCount(); ++column)
        row |= m_listFiles.visualRect(m_model.index(nItem, column));
    return m_listFiles.viewport()->grab(row & m_listFiles.viewport()->rect());
}

// QDrag runs the drag: it moves the row's picture with the cursor and holds the mouse until
// the release. The program's drag events come to FollowDrag meanwhile, as a captured mouse's
// messages would.
void CDlgPlayList::OnListBeginDrag(int nItem)
{
    if (nItem < 0)
        return;
    m_nDragIndex = nItem;
    m_pDragImage = new QDrag(this);
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(kPlayListRowMime), QByteArray::number(nItem));
    m_pDragImage->setMimeData(data);
    m_pDragImage->setPixmap(RowImage(nItem));
    m_pDragImage->setHotSpot(QPoint(-10, -14)); // the picture 10 right of, 14 below the cursor
    m_pDragImage->setDragCursor(ArrowCursorImage(), Qt::MoveAction);
    m_nDropIndex = -1;
    m_pDropWnd = &m_listFiles;
    m_ptDrop.reset();
    // Qt's drag ends on Escape through a filter it puts on the application as the drag
    // starts; put back in front of it once the drag runs, this window's filter keeps Escape
    // from it (a drag ends only with the button's release).
    QTimer::singleShot(0, this, [this] { qApp->installEventFilter(this); });
    m_pDragImage->exec(Qt::MoveAction);
    OnDragRelease(m_ptDrop ? WindowFromPoint(*m_ptDrop) : nullptr);
}

bool CDlgPlayList::FollowDrag(QObject* watched, QEvent* e)
{
    // The window-level copies of these events come through here too; the widget-level ones
    // carry the widget's answer back to them.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget)
        return false;
    switch (e->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* move = static_cast<QDragMoveEvent*>(e);
        if (OnMouseMove(widget->mapToGlobal(move->position().toPoint()))) {
            move->setDropAction(Qt::MoveAction);
            move->accept();
        } else {
            move->ignore();
        }
        return true;
    }
    case QEvent::DragLeave:
        // The cursor has gone on to another window of the program, or out of it.
        OnMouseMove(QCursor::pos());
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(e);
        m_ptDrop = widget->mapToGlobal(drop->position().toPoint());
        drop->setDropAction(Qt::MoveAction);
        drop->accept();
        return true;
    }
    default:
        return false;
    }
}

QWidget* CDlgPlayList::WindowFromPoint(const QPoint& ptScreen) const
{
    QWidget* w = QApplication::widgetAt(ptScreen);
    if (!w)
        return nullptr;
    const QWidget* header = m_listFiles.horizontalHeader();
    if ((w == &m_listFiles || m_listFiles.isAncestorOf(w)) && w != header &&
        !header->isAncestorOf(w))
        return const_cast<CColoredListCtrl*>(&m_listFiles);
    QWidget* owner = parentWidget();
    if (owner && w->window() == owner->window())
        return owner;
    return w;
}

bool CDlgPlayList::OnMouseMove(const QPoint& ptScreen)
{
    QWidget* w = WindowFromPoint(ptScreen);
    if (w != m_pDropWnd) {
        if (m_nDropIndex != -1) {
            trace("m_nDropIndex is not -1\n");
            m_model.SetDropHilited(m_nDropIndex, false);
            m_nDropIndex = -1;
        } else {
            trace("m_nDropIndex is -1\n");
            if (m_pDropWnd == &m_listFiles)
                m_model.SetDropHilited(-1, false);
        }
    }
    m_pDropWnd = w;
    if (w == &m_listFiles) {
        m_model.SetDropHilited(m_nDropIndex, false);
        m_nDropIndex =
            m_listFiles.indexAt(m_listFiles.viewport()->mapFromGlobal(ptScreen)).row();
        m_model.SetDropHilited(m_nDropIndex, true);
        return true;
    }
    return w && w == parentWidget();
}

void CDlgPlayList::OnDragRelease(QWidget* pDropWnd)
{
    if (m_pDragImage)
        m_pDragImage->deleteLater();
    m_pDragImage = nullptr;
    if (pDropWnd == &m_listFiles) {
        MoveDraggedItems();
        return;
    }
    // A drag that ends anywhere but on the list leaves no highlight behind.
    m_model.SetDropHilited(-1, false);
    if (pDropWnd && pDropWnd == parentWidget())
        m_model.PlayEntry(m_nDragIndex);
}

void CDlgPlayList::MoveDraggedItems()
{
    m_model.SetDropHilited(m_nDropIndex, false);
    // A moved entry's name goes through a 255-byte buffer: longer names are cut to 254 bytes.
    // It keeps its data value (the sort tells entries apart by it) and its marks.
    const auto moved = [](const PlayListEntry& from) {
        PlayListEntry entry = from;
        entry.strName = from.strName.left(static_cast<qsizetype>(orvane::platform::utf8CutLength(
            from.strName.constData(), static_cast<std::size_t>(from.strName.size()), 254)));
        entry.bDropHilited = false;
        return entry;
    };
    if (m_model.GetSelectedCount() == 1) {
        const PlayListEntry entry = moved(m_model.GetEntry(m_nDragIndex));
        m_model.DeleteEntry(m_nDragIndex);
        if (m_nDragIndex < m_nDropIndex)
            --m_nDropIndex;
        const int position = m_nDropIndex == -1 ? m_model.GetCount() : m_nDropIndex;
        m_model.InsertEntry(position, entry);
        m_model.SetSelected(position, true);
        return;
    }
    // Deleting the selected entries one by one from the top moves the drop position up by
    // one for each of them above it; they all go at once here.
    std::vector<PlayListEntry> records;
    const int dropIndex = m_nDropIndex;
    for (int row : m_model.GetSelectedRows()) {
        records.push_back(moved(m_model.GetEntry(row)));
        if (row < dropIndex)
            --m_nDropIndex;
    }
    m_model.DeleteSelection();
    if (records.empty())
        return;
    if (m_nDropIndex == -1)
        m_nDropIndex = m_model.GetCount();
    m_model.InsertEntries(m_nDropIndex, records);
    m_model.SelectRows(m_nDropIndex, static_cast<int>(records.size()));
    m_nDropIndex += static_cast<int>(records.size());
}

Qt::Edges CDlgPlayList::FrameEdgesAt(const QPoint& point) const
{
    const int frame = skin::kPlaylistFrameWidth;
    Qt::Edges edges;
    if (point.x() < frame)
        edges |= Qt::LeftEdge;
    if (point.x() >= width() - frame)
        edges |= Qt::RightEdge;
    if (point.y() < frame)
        edges |= Qt::TopEdge;
    if (point.y() >= height() - frame)
        edges |= Qt::BottomEdge;
    return edges;
}

void CDlgPlayList::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    m_frameEdges = FrameEdgesAt(e->position().toPoint());
    m_ptPress = e->globalPosition().toPoint();
    m_rcPress = geometry();
    QWindow* window = windowHandle();
    const bool bySystem = window && (m_frameEdges ? window->startSystemResize(m_frameEdges)
                                                  : window->startSystemMove());
    m_bManualFrame = !bySystem;
}

void CDlgPlayList::mouseMoveEvent(QMouseEvent* e)
{
    if (!(e->buttons() & Qt::LeftButton)) {
        setCursor(FrameCursor(FrameEdgesAt(e->position().toPoint())));
        return;
    }
    if (!m_bManualFrame)
        return;
    const QPoint d = e->globalPosition().toPoint() - m_ptPress;
    QRect rc = m_rcPress;
    if (!m_frameEdges)
        rc.translate(d);
    if (m_frameEdges & Qt::LeftEdge)
        rc.setLeft(std::min(rc.left() + d.x(), rc.right() + 1 - minimumWidth()));
    if (m_frameEdges & Qt::RightEdge)
        rc.setRight(std::max(rc.right() + d.x(), rc.left() - 1 + minimumWidth()));
    if (m_frameEdges & Qt::TopEdge)
        rc.setTop(std::min(rc.top() + d.y(), rc.bottom() + 1 - minimumHeight()));
    if (m_frameEdges & Qt::BottomEdge)
        rc.setBottom(std::max(rc.bottom() + d.y(), rc.top() - 1 + minimumHeight()));
    setGeometry(rc);
}

void CDlgPlayList::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        m_bManualFrame = false;
}
