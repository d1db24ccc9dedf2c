// A folder of their own for the files a suite of tests makes: in the temporary folder (TMPDIR,
// under ctest the test's own), made before the suite's first test and removed, with all in
// it, after its last.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace orvane::testing {

// A new empty folder `name`-XXXXXX in the temporary folder; empty when none could be made.
inline std::string makeScratchFolder(const std::string& name)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

// The base of a suite's fixture: its folder is s_tmp. A fixture with a SetUpTestSuite of its
// own calls ASSERT_NO_FATAL_FAILURE(ScratchSuite::SetUpTestSuite()) first.
class ScratchSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string suite = ::testing::UnitTest::GetInstance()->current_test_suite()->name();
        std::replace(suite.begin(), suite.end(), '/', '-');
        s_tmp = makeScratchFolder("orvane-" + suite);
        ASSERT_FALSE(s_tmp.empty()) << "no folder for " << suite << " in " << std::filesystem::temp_directory_path();
    }
    static void TearDownTestSuite()
    {
        if (!s_tmp.empty())
            std::filesystem::remove_all(s_tmp);
        s_tmp.clear();
    }

    static inline std::string s_tmp;
};

} // namespace orvane::testing
