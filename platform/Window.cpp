// Main window and control ids.
#include "Window.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace orvane::platform {

namespace {
// Keeps the main window in a guarded pointer that turns null when the widget is destroyed, and
// control ids as a dynamic property on the widgets.
QPointer<QWidget> g_mainWindow;
constexpr const char* kControlId = "orvane.controlId";
} // namespace

void setMainWindow(QWidget* window) { g_mainWindow = window; }

QWidget* mainWindow() { return g_mainWindow; }

void setControlId(QWidget* control, int id) { control->setProperty(kControlId, id); }

// A widget without the property yields 0, so id 0 also matches unnumbered children.
int controlId(const QWidget* control) { return control->property(kControlId).toInt(); }

QWidget* dlgItem(const QWidget* parent, int id)
{
    for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (controlId(child) == id)
            return child;
    return nullptr;
}

} // namespace orvane::platform
