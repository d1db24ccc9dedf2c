// The command line's files, handed to the main window like a drop.
#include "CommandLine.h"

#include "Orvane.h"
#include "OrvaneDlg.h"

#include <QDir>
#include <QFile>
#include <QTimer>

QList<QByteArray> CommandLineFiles(int argc, char** argv)
{
    QList<QByteArray> files;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg.isEmpty())
            continue;
        // An absolute path keeps its exact bytes; a relative one is also cleaned: ../b.avi given
        // in /home/u becomes /home/b.avi.
        if (arg.startsWith('/')) {
            files.append(arg);
            continue;
        }
        const QString relative = QFile::decodeName(arg);
        files.append(QFile::encodeName(QDir::cleanPath(QDir::current().absoluteFilePath(relative))));
    }
    return files;
}

void PlayCommandLineFiles(const QList<QByteArray>& files)
{
    if (files.isEmpty())
        return;
    // The list is copied into the callback, which runs after this function has returned. If
    // m_pMainWnd is null by then, the files are ignored.
    QTimer::singleShot(0, [files] {
        if (auto* dlg = dynamic_cast<COrvaneDlg*>(theApp.m_pMainWnd))
            dlg->OnDropFiles(files);
    });
}
