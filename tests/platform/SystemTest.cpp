// Language id and program folder.
#include "platform/System.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvane::platform;

TEST(System, languageId_is2052OnlyForChineseAsUsedInChina)
{
    // Region counts as well as language: en_US gives 1033 but en_GB gives 0, the answer for a
    // locale without an id here.
    const std::pair<const char*, int> cases[] = {
        {"zh_CN", 2052}, {"zh_TW", 1028}, {"zh_HK", 3076}, {"zh_SG", 4100},
        {"en_US", 1033}, {"en_GB", 0},    {"de_DE", 0},    {"C", 0},
    };
    for (const auto& [name, id] : cases)
        EXPECT_EQ(languageIdOf(QLocale(name)), id) << name;
}

TEST(System, programFolder_isTheProgramsFolderWhenWritable_elsePicturesOrvane)
{
    // A real folder that can be written to, removed at the end of the test; the second path does
    // not exist, so the Pictures fallback is taken.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_EQ(programFolderFor(dir.path()), dir.path());
    EXPECT_EQ(programFolderFor("/nonexistent/bin"),
              QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + "/Orvane");
}
