// Window bookkeeping the program relies on: the application's main window (m_pMainWnd) and
// controls found by their template ids.
#pragma once

class QWidget;

namespace orvane::platform {

void setMainWindow(QWidget* window);
QWidget* mainWindow();

// GetDlgItem: the direct child of `parent` that carries control id `id`, or null.
void setControlId(QWidget* control, int id);
int controlId(const QWidget* control);
QWidget* dlgItem(const QWidget* parent, int id);

} // namespace orvane::platform
