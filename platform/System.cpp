// Language id and program folder.
#include "System.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

namespace orvane::platform {

int languageIdOf(const QLocale& locale)
{
    if (locale.language() == QLocale::Chinese) {
        // The low ten bits of each id are 4 for Chinese, and the bits above tell the territory:
        // Taiwan is 1 * 1024 + 4 = 1028, Hong Kong 3 * 1024 + 4 = 3076.
        switch (locale.territory()) {
        case QLocale::China: return kLangChinesePrc;
        case QLocale::Taiwan: return 1028;
        case QLocale::HongKong: return 3076;
        case QLocale::Singapore: return 4100;
        case QLocale::Macao: return 5124;
        default: return 4; // Chinese, no territory
        }
    }
    // English of another territory, such as en_GB, falls through to 0.
    if (locale.language() == QLocale::English && locale.territory() == QLocale::UnitedStates)
        return 1033;
    return 0;
}

int systemLanguageId() { return languageIdOf(QLocale::system()); }

QString programFolderFor(const QString& executableFolder)
{
    // A path that doesn't exist or isn't a folder also leads to the pictures folder, which is only
    // named here, not created.
    const QFileInfo info(executableFolder);
    if (info.isDir() && info.isWritable())
        return executableFolder;
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + QStringLiteral("/Orvane");
}

QString programFolder() { return programFolderFor(QCoreApplication::applicationDirPath()); }

} // namespace orvane::platform
