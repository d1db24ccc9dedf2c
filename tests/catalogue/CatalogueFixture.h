// The folder of recordings the catalogue's tests share, made at test time once, and the
// qnplay command run from the tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "CatalogueTime.h"
#include "ScratchSuite.h"
#include "ShellCommand.h"
#include "TestDatabase.h"
#include "VendorClip.h"

namespace fs = std::filesystem;

// Each test program its own copy.
namespace {

constexpr int kFps = 25;

// The first schema, as the first version wrote it in a file.
constexpr const char* kVersion1Sqlite =
    "CREATE TABLE files(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, size INTEGER NOT NULL,"
    " mtime_ns INTEGER NOT NULL, channel TEXT NOT NULL, container TEXT, codec TEXT, width INTEGER,"
    " height INTEGER, fps REAL, seconds REAL, clock TEXT, start_ms INTEGER, end_ms INTEGER, error TEXT);"
    "CREATE INDEX files_by_time ON files(channel, start_ms);"
    "CREATE TABLE keyframes(file_id INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE,"
    " seconds REAL NOT NULL, pos INTEGER NOT NULL, ms INTEGER NOT NULL, PRIMARY KEY(file_id, seconds))"
    " WITHOUT ROWID; PRAGMA user_version=1;";

using orvane::testing::Output;
using orvane::testing::run;

std::string qnplay()
{
    const char* build = std::getenv("ORVANE_BUILD_DIR");
    return std::string(build ? build : "build") + "/bin/qnplay";
}

class CatalogueTest : public orvane::testing::ScratchSuite {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(ScratchSuite::SetUpTestSuite());
        s_dir = s_tmp + "/export";
        for (const char* d : {"ch01", "ch02", "yard"})
            fs::create_directories(s_dir + "/" + d);
        const std::string bare = s_tmp + "/bare.264";
        ASSERT_TRUE(orvane::testing::makeNumberedClip(bare, 10, kFps));
        // ch01: 09:00:00-09:00:20 in two files, nothing until 09:00:30, then ten seconds more.
        ASSERT_TRUE(orvane::testing::wrapInVendorHeaders(bare, s_dir + "/ch01/ch01_0900.264", at("2024-05-01 09:00:00"), kFps, true));
        ASSERT_TRUE(orvane::testing::wrapInVendorHeaders(bare, s_dir + "/ch01/ch01_0910.264", at("2024-05-01 09:00:10"), kFps, true));
        ASSERT_TRUE(orvane::testing::wrapInVendorHeaders(bare, s_dir + "/ch01/ch01_0930.264", at("2024-05-01 09:00:30"), kFps, false));
        ASSERT_TRUE(orvane::testing::makeNumberedClip(s_dir + "/ch02/CH2_front.mp4", 10, kFps, "2024-05-01T09:00:05Z"));
        fs::copy_file(bare, s_dir + "/yard/clip.264");
        std::ofstream(s_dir + "/ch01/ch01_broken.264") << std::string(5000, 'x');
    }
    // A catalogue of its own for each test, in the temporary folder.
    std::string dbPath() const
    {
        return s_tmp + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".sqlite";
    }

    static inline std::string s_dir;
};


} // namespace
