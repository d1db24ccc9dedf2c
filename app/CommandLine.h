// Files named on the command line (`orvane FILE...`, as a desktop "Open With" passes them)
// are played as if they had been dropped on the player. Nothing else is read from it.
#pragma once

#include <QByteArray>
#include <QList>

// Every argument after the program name is a file, whatever it looks like ("-x", "--");
// relative paths are made absolute against the current folder, as a drop would give them.
QList<QByteArray> CommandLineFiles(int argc, char** argv);

// Hands the files to the application's main window once its message loop runs.
void PlayCommandLineFiles(const QList<QByteArray>& files);
