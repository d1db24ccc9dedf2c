// Tool tips over rectangles of one window (CToolTipCtrl with rectangle tools): each tool is
// an id, a rectangle in the window's coordinates and a text. On QEvent::ToolTip the text of
// the first tool under the cursor shows; empty rectangles never show.
#pragma once

#include <QRect>
#include <QString>
#include <vector>

class QEvent;
class QObject;
class QWidget;

namespace orvane::platform {

class ToolTip {
public:
    struct Tool {
        unsigned id;
        QRect rect;
        QString text;
    };

    // Create: the window whose rectangles the tools cover.
    void Create(QWidget* owner) { m_owner = owner; }

    void AddTool(QWidget* window, const QString& text, const QRect& rect, unsigned id);
    // A tip of that tool on screen shows the new text at once.
    void UpdateTipText(const QString& text, QWidget* window, unsigned id);
    // Every event that passes the owner goes through here; true when it was the owner's
    // tool-tip request, which it has answered (with a tip, or by hiding the one shown).
    bool RelayEvent(QObject* receiver, QEvent* event);

    const std::vector<Tool>& tools() const { return m_tools; }
    const Tool* toolAt(const QPoint& point) const;

private:
    QWidget* m_owner = nullptr;
    std::vector<Tool> m_tools;
    unsigned m_shownId = 0; // the tool whose tip was shown last, at m_shownAt (global)
    QPoint m_shownAt;
};

} // namespace orvane::platform
