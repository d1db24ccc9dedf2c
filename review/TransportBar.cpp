// The transport's buttons and its time field.
#include "review/TransportBar.h"

#include "catalogue/Catalogue.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>

namespace cat = orvane::catalogue;

// Lays out the transport's buttons, a speed label and an editable time field, and turns clicks and
// typed times into calls of the std::function members its owner fills in; an empty one is passed
// over. The show methods work the other way and change what is displayed. The time field follows
// showTime while it has no focus; with focus it keeps what is being typed, and losing focus brings
// back the last time given to showTime.
TransportBar::TransportBar(QWidget* parent) : QWidget(parent), m_speed(new QLabel(this)), m_time(new QLineEdit(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    QToolButton* start = button(tr("To the start of the footage (Home)"), &TransportBar::onStart);
    start->setIcon(style()->standardIcon(QStyle::SP_MediaSkipBackward));
    QToolButton* back = button(tr("One picture back (,)"), &TransportBar::onStepBack);
    back->setIcon(style()->standardIcon(QStyle::SP_MediaSeekBackward));
    m_back = button(tr("Play backwards (J; again: faster)"), &TransportBar::onPlayBackward);
    m_back->setText(QStringLiteral("\u25c0"));
    m_back->setCheckable(true);
    m_play = button(tr("Play or pause (Space; L plays forwards, again: faster)"), &TransportBar::onPlayPause);
    QToolButton* on = button(tr("One picture on (.)"), &TransportBar::onStepForward);
    on->setIcon(style()->standardIcon(QStyle::SP_MediaSeekForward));
    QToolButton* end = button(tr("To the end of the footage (End)"), &TransportBar::onEnd);
    end->setIcon(style()->standardIcon(QStyle::SP_MediaSkipForward));
    QToolButton* slower = button(tr("Slower ([)"), &TransportBar::onSlower);
    slower->setText(QStringLiteral("\u00ab"));
    QToolButton* faster = button(tr("Faster (])"), &TransportBar::onFaster);
    faster->setText(QStringLiteral("\u00bb"));
    for (QToolButton* b : {start, back, m_back, m_play, on, end})
        row->addWidget(b);
    row->addSpacing(8);
    row->addWidget(slower);
    // Room for a long text such as "-1/16x" is kept from the start, so the row does not shift when
    // the speed goes from "1x" to a slow backward one.
    m_speed->setMinimumWidth(m_speed->fontMetrics().horizontalAdvance(QStringLiteral("-1/16x")) + 8);
    m_speed->setAlignment(Qt::AlignCenter);
    row->addWidget(m_speed);
    row->addWidget(faster);
    m_skipStill = new QToolButton(this);
    m_skipStill->setText(tr("Moved only"));
    m_skipStill->setToolTip(tr("Play only what moved: jump over the still footage (M)"));
    m_skipStill->setCheckable(true);
    m_skipStill->setFocusPolicy(Qt::NoFocus);
    m_skipStill->setAutoRaise(true);
    // toggled also fires when showSkipStill changes the state, so onSkipStill is called then too.
    // Setting the state it already has emits nothing, which ends a loop between owner and button.
    connect(m_skipStill, &QToolButton::toggled, this, [this](bool on) {
        if (onSkipStill)
            onSkipStill(on);
    });
    row->addWidget(m_skipStill);
    row->addSpacing(8);
    m_time->setToolTip(tr("The play head's date and time: type one and press Enter to go there (Ctrl+G)"));
    m_time->setPlaceholderText(QStringLiteral("YYYY-MM-DD HH:MM:SS.mmm"));
    m_time->setFocusPolicy(Qt::ClickFocus);
    // The full form is 23 characters: 10 for the date, a space, and 12 for the time with
    // milliseconds.
    m_time->setMaxLength(23);
    m_time->setFixedWidth(m_time->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00.000")) + 16);
    m_time->installEventFilter(this);
    row->addWidget(m_time);
    showPlaying(false);
    showSpeed(QStringLiteral("1x"));
    connect(m_time, &QLineEdit::returnPressed, this, [this] {
        std::int64_t ms = 0;
        // A text that does not parse keeps the focus and gets a red border; neither callback runs,
        // so it can be corrected in place.
        if (!cat::parseTime(m_time->text().trimmed().toStdString(), ms)) {
            m_time->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid red; }"));
            return;
        }
        m_time->setStyleSheet({});
        // The jump comes before onDone: if onGoTo leads to showTime, m_shown is already new when
        // the field loses focus and is rewritten from it.
        if (onGoTo)
            onGoTo(ms);
        if (onDone)
            onDone();
    });
}

// Takes a pointer to the member rather than its value, so a callback assigned after construction
// is still found at the click. The caller puts the button into the layout.
QToolButton* TransportBar::button(const QString& tip, std::function<void()> TransportBar::*action)
{
    auto* b = new QToolButton(this);
    b->setToolTip(tip);
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRaise(true);
    connect(b, &QToolButton::clicked, this, [this, action] {
        if (this->*action)
            (this->*action)();
    });
    return b;
}

void TransportBar::showSkipStill(bool on) { m_skipStill->setChecked(on); }

bool TransportBar::skipStillShown() const { return m_skipStill->isChecked(); }

void TransportBar::showTime(std::int64_t ms)
{
    // Kept even while the field is being typed into, because FocusOut restores the text from here.
    m_shown = ms;
    if (!m_time->hasFocus())
        m_time->setText(QString::fromStdString(cat::formatTime(ms)));
}

QString TransportBar::timeText() const { return m_time->text(); }

void TransportBar::showPlaying(bool playing, bool backward)
{
    m_play->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    // A click has already flipped this checkable button by itself; setting it here brings it back
    // to the real state. setChecked does not emit clicked, so onPlayBackward is not called again.
    m_back->setChecked(playing && backward);
}

void TransportBar::showSpeed(const QString& text) { m_speed->setText(text); }

void TransportBar::focusTime()
{
    m_time->setFocus(Qt::ShortcutFocusReason);
    m_time->selectAll();
}

// Escape leaves the field as it was; leaving it shows the play head again.
bool TransportBar::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_time && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
        m_time->setStyleSheet({});
        if (onDone)
            onDone();
        // Consumed, so the key goes no further. The typed text is replaced in the FocusOut branch,
        // once the focus moves away.
        return true;
    }
    if (watched == m_time && e->type() == QEvent::FocusOut) {
        m_time->setStyleSheet({});
        m_time->setText(QString::fromStdString(cat::formatTime(m_shown)));
    }
    return QWidget::eventFilter(watched, e);
}
