// Recordings by folder.
#include "RecordingFolder.h"

#include "qnmedia.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

QList<QByteArray> RecordingsInFolder(const QByteArray& folder)
{
    const QDir dir(QFile::decodeName(folder));
    QList<QByteArray> names;
    // Hidden files are taken as well, unreadable ones are left out, and a folder that does not
    // exist gives an empty list.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Readable | QDir::Hidden))
        if (qn::hasRecordingExtension(QFile::encodeName(name).toStdString()))
            names.append(QFile::encodeName(name));
    // QByteArray orders as unsigned bytes, as the play list's sort by name does.
    std::sort(names.begin(), names.end());
    // "/rec" becomes "/rec/", while "/rec/" and "/" stay as they are, so no slash is doubled.
    const QByteArray prefix = folder.endsWith('/') ? folder : folder + '/';
    for (QByteArray& name : names)
        name.prepend(prefix);
    return names;
}

QList<QByteArray> ExpandFolders(const QList<QByteArray>& paths)
{
    QList<QByteArray> files;
    for (const QByteArray& path : paths) {
        // Anything that is not a folder, even a path that does not exist, passes through without a
        // look at its extension; a folder without recordings adds nothing.
        if (QFileInfo(QFile::decodeName(path)).isDir())
            files.append(RecordingsInFolder(path));
        else
            files.append(path);
    }
    return files;
}

QString RecordingFilter()
{
    QStringList patterns;
    // Extensions "mp4" and "dat" would give "*.mp4 *.dat" in place of %1.
    for (const std::string& ext : qn::recordingExtensions())
        patterns << QStringLiteral("*.") + QString::fromStdString(ext);
    return QStringLiteral("H264 Files (*.264 *.mp4 *.dat);;所有文件 (*);;Recordings (%1)")
        .arg(patterns.join(QLatin1Char(' ')));
}
