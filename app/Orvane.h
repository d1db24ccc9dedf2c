// The application object: runs the main player window, and the program ends when it ends.
#pragma once

using BOOL = int;

class QWidget;

class COrvaneApp {
public:
    // Runs the main window modally; FALSE, so that no message loop of its own follows.
    BOOL InitInstance();

    QWidget* m_pMainWnd = nullptr;
};

extern COrvaneApp theApp;
