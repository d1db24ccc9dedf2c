// A case stopped half way, by a kill at any step of its making or by a full disk: the next
// `qnplay case` into the same folder is not refused and makes the case whole, and no file of
// the user's, beside the case or put into what the stopped one left, is ever deleted.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "NumberedClip.h"
#include "SmallDisk.h"
#include "ScratchSuite.h"
#include "ShellCommand.h"
#include "catalogue/Catalogue.h"
#include "catalogue/Time.h"
#include "qnmedia.h"
#include "report/Case.h"
#include "report/VerifyPage.h"
#include "qnevidence.h"

namespace {

namespace fs = std::filesystem;
using orvane::testing::output;

const char* const kFrom = "2024-05-17 10:00:01";
const char* const kTo = "2024-05-17 10:00:03";

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::set<std::string> namesIn(const std::string& folder)
{
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.insert(entry.path().filename().string());
    return names;
}

std::set<std::string> hiddenIn(const std::string& folder)
{
    std::set<std::string> hidden;
    for (const std::string& name : namesIn(folder))
        if (name[0] == '.')
            hidden.insert(name);
    return hidden;
}

class StoppedCase : public orvane::testing::ScratchSuite {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(ScratchSuite::SetUpTestSuite());
        fs::create_directories(s_tmp + "/source/gate");
        ASSERT_TRUE(orvane::testing::makeNumberedClip(s_tmp + "/source/gate/a.mp4", 4, 25, "2024-05-17T10:00:00Z"));
        // The catalogue, the key, and a whole case to measure.
        const std::string whole = s_tmp + "/whole";
        const std::string said = qnplayCase(whole);
        ASSERT_TRUE(said.ends_with("\nexit=0")) << said;
        for (const std::string& name : namesIn(whole))
            s_caseBytes += fs::file_size(whole + "/" + name);
    }

    // `qnplay case` of the source into `folder`: its messages and "exit=STATUS".
    static std::string qnplayCase(const std::string& folder)
    {
        return output(std::string(QNPLAY) + " case '" + s_tmp + "/source' '" + kFrom + "' '" + kTo + "' '" + folder +
                      "' --db '" + s_tmp + "/catalogue.sqlite' --case C-1 2>&1; echo \"exit=$?\"");
    }
    static std::string verify(const std::string& folder)
    {
        return output(std::string(QNPLAY) + " verify '" + folder + "' >/dev/null 2>&1; echo \"exit=$?\"");
    }

    // The case as qnplay plans it, into `folder`; the catalogue is closed again before a fork.
    static orvane::report::CasePlan plan(const std::string& folder)
    {
        orvane::report::CasePlan plan;
        plan.dir = folder;
        plan.exports.tool = "qnplay case";
        plan.exports.caseId = "C-1";
        EXPECT_TRUE(orvane::catalogue::parseTime(kFrom, plan.exports.fromMs));
        EXPECT_TRUE(orvane::catalogue::parseTime(kTo, plan.exports.toMs));
        orvane::catalogue::Catalogue catalogue(s_tmp + "/catalogue.sqlite");
        std::string error;
        EXPECT_TRUE(orvane::report::planCase(catalogue, {"gate"}, plan, error)) << error;
        return plan;
    }

    static inline std::uintmax_t s_caseBytes = 0;
};

int g_killAt = 0;  // the step (counted from 1) at which the case's process ends

TEST_F(StoppedCase, killedAtEachStep_isMadeWholeByTheNextCase)
{
    const std::string parent = s_tmp + "/cases/", folder = parent + "C-1";
    fs::create_directories(parent);
    std::ofstream(parent + "notes.txt") << "the user's";
    std::ofstream(parent + ".orvane-abcdef.journal") << "the user's";  // a look-alike of a journal
    const orvane::report::CasePlan planned = plan(folder);
    int halfMade = 0;
    bool finished = false;
    for (g_killAt = 1; !finished && g_killAt < 100; ++g_killAt) {
        SCOPED_TRACE("killed at step " + std::to_string(g_killAt));
        fs::remove_all(folder);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            qn::setOutputStepHook([](const char*) {
                static int steps = 0;
                if (++steps == g_killAt)
                    _exit(9);
            });
            orvane::report::CaseMade made;
            std::string error;
            _exit(orvane::report::makeCase(planned, {}, made, error) ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        finished = WEXITSTATUS(status) == 0;
        ASSERT_TRUE(finished || WEXITSTATUS(status) == 9) << WEXITSTATUS(status);
        if (!finished) {
            const std::set<std::string> left = namesIn(folder);
            if (!left.empty() && !left.count("case.manifest.json"))
                ++halfMade;
            // Once: a file the user puts into what the kill left stays, and the case is refused.
            if (halfMade == 1 && !left.empty()) {
                std::ofstream(folder + "/mine.txt") << "the user's";
                EXPECT_NE(qnplayCase(folder).find("is not an empty folder"), std::string::npos);
                EXPECT_EQ(namesIn(folder), std::set<std::string>{"mine.txt"});
                fs::remove(folder + "/mine.txt");
            }
            const std::string said = qnplayCase(folder);
            EXPECT_TRUE(said.ends_with("/case.manifest.json\nexit=0")) << said;
        }
        EXPECT_EQ(verify(folder), "exit=0");
        EXPECT_EQ(hiddenIn(parent), std::set<std::string>{".orvane-abcdef.journal"});
        EXPECT_TRUE(hiddenIn(folder).empty());
    }
    EXPECT_TRUE(finished);
    EXPECT_GE(halfMade, 10) << "fewer steps than a case takes";
    EXPECT_EQ(readAll(parent + "notes.txt"), "the user's");
    EXPECT_EQ(readAll(parent + ".orvane-abcdef.journal"), "the user's");
}

// Exports with their verify.html, replacing older ones, killed at any step: once the next write
// into the folder has run, the folder holds the old exports and page or the new ones, whole,
// and nothing hidden; the user's file stays.
TEST_F(StoppedCase, exportsWithTheirPage_killedAtEachStep_leaveTheOldOrTheNewWhole)
{
    const std::string folder = s_tmp + "/paged/";
    fs::create_directories(folder);
    std::ofstream(folder + "notes.txt") << "the user's";
    orvane::report::ExportPlan plan;
    plan.force = true;
    ASSERT_TRUE(orvane::catalogue::parseTime(kFrom, plan.fromMs));
    ASSERT_TRUE(orvane::catalogue::parseTime(kTo, plan.toMs));
    {
        orvane::catalogue::Catalogue catalogue(s_tmp + "/catalogue.sqlite");
        orvane::report::planExport(catalogue, {"gate"}, folder, plan);
    }
    const std::string exported = plan.channels.at(0).out;
    auto make = [&](const char* note) {
        orvane::report::ExportPlan p = plan;
        p.note = note;
        orvane::report::ExportMade made;
        std::string error;
        return orvane::report::makeExportsWithPage(folder, p, {}, made, error);
    };
    auto contents = [&] {
        std::map<std::string, std::string> all;
        for (const std::string& name : namesIn(folder))
            all[name] = readAll(folder + name);
        return all;
    };
    bool finished = false;
    int rolledBack = 0;
    for (g_killAt = 1; !finished && g_killAt < 100; ++g_killAt) {
        SCOPED_TRACE("killed at step " + std::to_string(g_killAt));
        // The old ones: exports noted "old", and a page of their own.
        ASSERT_TRUE(make("old"));
        std::ofstream(folder + "verify.html") << "the old page";
        const std::map<std::string, std::string> old = contents();
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            qn::setOutputStepHook([](const char* step) {
                static int steps = 0;
                if (++steps == g_killAt)
                    _exit(std::string(step) == "committed" ? 10 : 9);
            });
            _exit(make("new") ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        finished = WEXITSTATUS(status) == 0;
        const bool committed = finished || WEXITSTATUS(status) == 10;
        ASSERT_TRUE(committed || WEXITSTATUS(status) == 9) << WEXITSTATUS(status);
        qn::recoverAbandonedWrites(folder);  // as the next write into the folder does first
        const std::map<std::string, std::string> now = contents();
        EXPECT_TRUE(hiddenIn(folder).empty());
        if (!committed) {
            ++rolledBack;
            EXPECT_TRUE(now == old);
        } else {
            EXPECT_EQ(now.size(), old.size());
            EXPECT_NE(now.at("verify.html"), "the old page");
            EXPECT_NE(now.at(fs::path(exported).filename().string() + ".manifest.json").find("\"note\": \"new\""),
                      std::string::npos);
        }
        std::vector<std::string> report;
        EXPECT_TRUE(qn::verifyExport(exported.c_str(), report)) << report.back();
    }
    EXPECT_TRUE(finished);
    EXPECT_GE(rolledBack, 5) << "fewer steps than the exports and their page take";
    EXPECT_EQ(readAll(folder + "notes.txt"), "the user's");
}

// A disk that fills at any point of the case: it says the disk is full and leaves none of its
// files; with room again, the next case into the folder is whole.
TEST_F(StoppedCase, fullDisk_leavesNothing_andTheNextCaseIsWhole)
{
    const std::string disk = s_tmp + "/disk/", folder = disk + "C-1";
    fs::create_directories(disk);
    const orvane::report::CasePlan planned = plan(folder);
    ASSERT_GT(s_caseBytes, 0u);
    bool fitted = false;
    for (std::uintmax_t size = 8192; !fitted && size < 4 * s_caseBytes; size += 8192) {
        SCOPED_TRACE(std::to_string(size) + " bytes");
        SmallDiskRun run;
        ASSERT_TRUE(onSmallDisk(disk, std::to_string(size), [&](std::string& said) {
            std::ofstream(disk + "notes.txt") << "the user's";
            orvane::report::CaseMade made;
            const bool ok = orvane::report::makeCase(planned, {}, made, said);
            said += "\n" + std::to_string(namesIn(folder).size()) + " " + std::to_string(namesIn(disk).size());
            if (!ok && mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT, "size=64m") == 0) {
                said += "\n" + qnplayCase(folder);
                said += "\n" + verify(folder);
                said += "\n" + readAll(disk + "notes.txt");
            }
            return ok;
        }, run));
        if (run.exit == SmallDiskRun::kNoMount)
            GTEST_SKIP() << "no small file system can be mounted here";
        const std::string& said = run.said;
        fitted = run.exit == 0;
        if (fitted)
            break;
        EXPECT_EQ(run.exit, 1) << said;
        EXPECT_NE(said.find("the disk is full"), std::string::npos) << said;
        EXPECT_NE(said.find("\n0 2\n"), std::string::npos) << said << "\n(the case's folder empty, beside the user's file)";
        EXPECT_NE(said.find("/case.manifest.json\nexit=0\nexit=0\nthe user's"), std::string::npos) << said;
    }
    EXPECT_TRUE(fitted);
}

} // namespace
