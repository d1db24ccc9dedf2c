// A case's verify.html in a real browser: opened with file access it checks its own folder at
// once; without, it checks the folder given to it. Its verdict is its title, which names the
// first file that differs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "HeadlessChromium.h"
#include "NumberedClip.h"
#include "ScratchSuite.h"
#include "ShellCommand.h"

namespace {

namespace fs = std::filesystem;
using orvane::testing::HeadlessChromium;
using orvane::testing::output;

constexpr int kWait = 120000;  // ms; a busy machine's browser can be slow to start
const char* const kChannels[] = {"gate", "yard"};
const std::string kRange = "_20240517-100001.000_20240517-100003.000.mp4";

// The page's verdict, once it has one other than `previous`.
std::string verdictAfter(const std::string& previous = "")
{
    return "new Promise(done => { const f = () => /^(verified|does not agree|give the folder)/.test(document.title) && "
           "document.title !== " + nlohmann::json(previous).dump() + " ? done(document.title) : setTimeout(f, 50); f(); })";
}
const std::string kVerdict = verdictAfter();

std::string text(const nlohmann::json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

class VerifyPage : public orvane::testing::ScratchSuite {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(ScratchSuite::SetUpTestSuite());
        if (HeadlessChromium::command().empty() || output("ffmpeg -version >/dev/null 2>&1 && echo ok") != "ok")
            return;
        for (const char* channel : kChannels) {
            fs::create_directories(s_tmp + "/source/" + channel);
            ASSERT_TRUE(orvane::testing::makeNumberedClip(s_tmp + "/source/" + channel + "/a.mp4", 4, 25,
                                                          "2024-05-17T10:00:00Z"));
        }
        s_case = s_tmp + "/case";
        const std::string made = output(std::string(QNPLAY) + " case '" + s_tmp + "/source' '2024-05-17 10:00:01' " +
                                        "'2024-05-17 10:00:03' '" + s_case + "' --db '" + s_tmp +
                                        "/catalogue.sqlite' --case C-9 --note 'two gates' 2>&1; echo \"exit=$?\"");
        ASSERT_NE(made.find("exit=0"), std::string::npos) << made;
    }
    void SetUp() override
    {
        if (s_case.empty())
            GTEST_SKIP() << "chromium or the ffmpeg command is not installed";
    }
    // The page's verdict in a browser of its own.
    std::string verdict(bool fileAccess, const std::string& address = "")
    {
        HeadlessChromium browser;
        if (!browser.start("file://" + s_case + "/verify.html" + address, profile(), fileAccess))
            return "the browser did not start";
        return text(browser.evaluate(kVerdict, kWait));
    }
    std::string profile() { return orvane::testing::makeScratchFolder(s_tmp + "/profile"); }

    static inline std::string s_case;
};

// One byte of a file, changed in place and put back.
class ChangedByte {
public:
    ChangedByte(const std::string& path) : m_path(path)
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekg(static_cast<std::streamoff>(fs::file_size(path) / 2));
        m_was = static_cast<char>(f.get());
        f.seekp(static_cast<std::streamoff>(fs::file_size(path) / 2));
        f.put(static_cast<char>(m_was ^ 0x20));
    }
    ~ChangedByte()
    {
        std::fstream f(m_path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(fs::file_size(m_path) / 2));
        f.put(m_was);
    }

private:
    std::string m_path;
    char m_was = 0;
};

// With file access the page reads its folder itself: the case agrees (its hashes taken whole
// by Web Crypto, and in slices by the page's own SHA-256), it says who signed, and each
// channel's video plays.
TEST_F(VerifyPage, withFileAccess_checksItsOwnFolder_saysWhoSigned_andPlaysEachChannel)
{
    for (const char* address : {"", "#slices"}) {
        SCOPED_TRACE(address);
        HeadlessChromium browser;
        ASSERT_TRUE(browser.start("file://" + s_case + "/verify.html" + address, profile(), true));
        EXPECT_EQ(browser.evaluate(kVerdict, kWait), "verified");
        const std::string shown = text(browser.evaluate("document.body.innerText", kWait));
        const std::string fingerprint = output(std::string(QNPLAY) + " key");
        ASSERT_EQ(fingerprint.size(), 64u) << fingerprint;
        EXPECT_NE(shown.find(fingerprint), std::string::npos) << shown;
        EXPECT_NE(shown.find("two gates"), std::string::npos) << shown;
        for (const char* name : {"report.pdf", "verify.html", "case.manifest.json"})
            EXPECT_NE(shown.find(name), std::string::npos) << name;
        // Its policy lets nothing out: a request to the network is refused before it is made.
        EXPECT_EQ(browser.evaluate("new Promise(done => { document.addEventListener('securitypolicyviolation', "
                                   "e => done(e.effectiveDirective)); fetch('http://127.0.0.1:9/').catch(() => {}); })",
                                   kWait),
                  "connect-src");
        // Each channel's pictures decode in the browser at their own size.
        EXPECT_EQ(browser.evaluate("Promise.all([...document.querySelectorAll('video')].map(v => v.readyState >= 1 ? "
                                   "v.videoWidth : new Promise(ok => v.addEventListener('loadedmetadata', () => ok(v.videoWidth)))))",
                                   kWait),
                  nlohmann::json::array({160, 160}));
    }
}

// A changed byte anywhere, a file gone: the title names the first file that differs.
TEST_F(VerifyPage, withFileAccess_namesTheFileThatDiffers)
{
    const std::string yard = std::string("yard") + kRange;
    struct Case {
        const char* what;
        std::string file, said, address;
        bool remove = false;
    } cases[] = {
        {"a byte of an export", yard, yard, ""},
        {"a byte of an export, hashed in slices", yard, yard, "#slices"},
        {"a byte of the case's manifest", "case.manifest.json", "case.manifest.json", ""},
        {"a byte of an export's manifest", yard + ".manifest.json", yard + ".manifest.json", ""},
        {"the report gone", "report.pdf", "report.pdf", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = s_case + "/" + c.file, kept = s_tmp + "/kept";
        if (c.remove) {
            fs::rename(path, kept);
            EXPECT_EQ(verdict(true, c.address), "does not agree: " + c.said);
            fs::rename(kept, path);
        } else {
            ChangedByte changed(path);
            EXPECT_EQ(verdict(true, c.address), "does not agree: " + c.said);
        }
    }
    EXPECT_EQ(verdict(true), "verified");
}

// Without file access the page waits for the folder; given it (as the folder picker gives it),
// it checks it, and finds a file that is not the case's.
TEST_F(VerifyPage, withoutFileAccess_checksTheFolderGiven)
{
    HeadlessChromium browser;
    ASSERT_TRUE(browser.start("file://" + s_case + "/verify.html", profile(), false));
    EXPECT_EQ(browser.evaluate(kVerdict, kWait), "give the folder to check");
    ASSERT_TRUE(browser.chooseFiles("folder", {s_case}, kWait));
    EXPECT_EQ(browser.evaluate(verdictAfter("give the folder to check"), kWait), "verified");

    std::ofstream(s_case + "/extra.txt") << "not the case's";
    ASSERT_TRUE(browser.chooseFiles("folder", {s_case}, kWait));
    EXPECT_EQ(browser.evaluate(verdictAfter("verified"), kWait), "does not agree: extra.txt");
    fs::remove(s_case + "/extra.txt");
}

// On request an export carries the page too, over the files it wrote (a working copy beside
// its master), and refuses to write over a page that is there without --force.
TEST_F(VerifyPage, export_withVerifyPage_checksItsFiles)
{
    // An export into a folder is Matroska, named by channel and times.
    const std::string gateName = "gate_20240517-100001.000_20240517-100003.000.mkv";
    const std::string folder = s_tmp + "/exported", gate = folder + "/" + gateName;
    fs::create_directories(folder);
    const std::string command = std::string(QNPLAY) + " export '" + s_tmp + "/source' gate,yard '2024-05-17 10:00:01' " +
                                "'2024-05-17 10:00:03' '" + folder + "' --db '" + s_tmp + "/catalogue.sqlite' " +
                                "--mask 0,0,40,40 --verify-page";
    std::string said = output(command + " 2>&1; echo \"exit=$?\"");
    ASSERT_NE(said.find("exit=0"), std::string::npos) << said;
    const std::string page = "file://" + folder + "/verify.html";
    const auto verdictOf = [&] {
        HeadlessChromium browser;
        return browser.start(page, profile(), true) ? text(browser.evaluate(kVerdict, kWait)) : "no browser";
    };
    EXPECT_EQ(verdictOf(), "verified");
    {
        ChangedByte changed(gate);
        EXPECT_EQ(verdictOf(), "does not agree: " + gateName);
    }
    said = output(command + " --force 2>&1 >/dev/null; echo \"exit=$?\"");
    EXPECT_NE(said.find("exit=0"), std::string::npos) << said;
    said = output(command + " 2>&1; echo \"exit=$?\"");
    EXPECT_NE(said.find("verify.html exists; give --force"), std::string::npos) << said;
    EXPECT_NE(said.find("exit=1"), std::string::npos) << said;
}

} // namespace
