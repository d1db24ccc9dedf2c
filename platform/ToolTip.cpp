// Rectangle tool tips shown through QToolTip.
#include "ToolTip.h"

#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

namespace orvane::platform {

void ToolTip::AddTool(QWidget* window, const QString& text, const QRect& rect, unsigned id)
{
    if (m_owner && window == m_owner)
        m_tools.push_back({id, rect, text});
}

void ToolTip::UpdateTipText(const QString& text, QWidget* window, unsigned id)
{
    if (window != m_owner)
        return;
    for (Tool& tool : m_tools) {
        if (tool.id != id)
            continue;
        // QToolTip is shared by the whole application, so the id alone doesn't prove that this tip
        // is on screen; its text must match too. This has to be worked out before tool.text
        // changes.
        const bool shown = m_shownId == id && QToolTip::isVisible() && QToolTip::text() == tool.text;
        tool.text = text;
        if (shown && !text.isEmpty())
            QToolTip::showText(m_shownAt, text, m_owner, tool.rect);
    }
}

const ToolTip::Tool* ToolTip::toolAt(const QPoint& point) const
{
    // Where rectangles overlap, the tool added first wins.
    for (const Tool& tool : m_tools)
        if (!tool.rect.isEmpty() && tool.rect.contains(point))
            return &tool;
    return nullptr;
}

bool ToolTip::RelayEvent(QObject* receiver, QEvent* event)
{
    if (!m_owner || receiver != m_owner || event->type() != QEvent::ToolTip)
        return false;
    auto* help = static_cast<QHelpEvent*>(event);
    const Tool* tool = toolAt(help->pos());
    // Outside the tools, or over one without text, the old tip is hidden, yet the event still
    // counts as handled here.
    if (!tool || tool->text.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    // Remembered so that UpdateTipText can redraw the visible tip in the same place.
    m_shownId = tool->id;
    m_shownAt = help->globalPos();
    QToolTip::showText(m_shownAt, tool->text, m_owner, tool->rect);
    return true;
}

} // namespace orvane::platform
