// Entry point of the orvane program.
#include "CommandLine.h"
#include "Orvane.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // Every argument is a file to play: Qt sees none of them, so that no file name is taken
    // for one of its options.
    const QList<QByteArray> files = CommandLineFiles(argc, argv);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QApplication::setOrganizationName(QStringLiteral("Orvane"));
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    PlayCommandLineFiles(files);
    theApp.InitInstance();
    return 0;
}
