// The application object.
#include "Orvane.h"

#include "OrvaneDlg.h"
#include "platform/Window.h"

COrvaneApp theApp;

BOOL COrvaneApp::InitInstance()
{
    COrvaneDlg dlg;
    m_pMainWnd = &dlg;
    orvane::platform::setMainWindow(&dlg);
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return 0;
}
