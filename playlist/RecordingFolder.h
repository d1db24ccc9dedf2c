// Recordings by folder: what a folder given on the command line, dropped, or opened holds,
// and the file chooser's filter, both by the extensions the engine opens.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The recordings directly inside `folder` (path bytes), any case of extension, in name order
// byte by byte as the play list sorts; subfolders are not entered.
QList<QByteArray> RecordingsInFolder(const QByteArray& folder);

// The paths in their order, each folder among them replaced by its recordings.
QList<QByteArray> ExpandFolders(const QList<QByteArray>& paths);

// The chooser's filter: the three recording extensions of the player's own files, all files,
// then every recording extension the engine opens.
QString RecordingFilter();
