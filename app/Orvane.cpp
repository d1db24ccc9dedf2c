// The application object and the process-wide playback record.
#include "Orvane.h"

#include "OrvaneDlg.h"
#include "app/PlayGlobals.h"
#include "platform/QuitSignals.h"
#include "platform/Window.h"

COrvaneApp theApp;
PlayGlobals g_PlayGlobals;

BOOL COrvaneApp::InitInstance()
{
    COrvaneDlg dlg;
    m_pMainWnd = &dlg;
    orvane::platform::setMainWindow(&dlg);
    // A desktop's logout ends the player as its quit button does.
    const orvane::platform::QuitSignals quitSignals(&dlg, [&dlg] { dlg.OnQuit(); });
    dlg.DoModal();
    // A close request from the desktop ends the window without the quit area's engine
    // shutdown; the file still closes here, so that no engine thread outlives the program.
    COrvaneDlg::CloseEngineFile();
    m_pMainWnd = nullptr;
    return 0;
}
