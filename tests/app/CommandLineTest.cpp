// Files on the command line: every argument is a file, made absolute as a drop gives it.
#include "app/CommandLine.h"

#include <QDir>
#include <gtest/gtest.h>

TEST(CommandLine, everyArgumentIsAFile_relativeOnesMadeAbsolute)
{
    const QByteArray cwd = QDir::currentPath().toUtf8();
    char program[] = "orvane";
    char absolute[] = "/rec/a b.264";
    char relative[] = "./clips/../-platform";
    char dashes[] = "--";
    char chinese[] = "录像.dat";
    char empty[] = "";
    char* argv[] = {program, absolute, relative, dashes, chinese, empty};
    const QList<QByteArray> files = CommandLineFiles(6, argv);
    EXPECT_EQ(files, (QList<QByteArray>{"/rec/a b.264", cwd + "/-platform", cwd + "/--",
                                        cwd + "/录像.dat"}));
}

TEST(CommandLine, noArguments_noFiles)
{
    char program[] = "orvane";
    char* argv[] = {program};
    EXPECT_TRUE(CommandLineFiles(1, argv).isEmpty());
}
