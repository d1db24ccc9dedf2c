// A message goes out with an id; the answer with that id comes back among events, which are
// dropped. Every wait has a deadline, so a browser that hangs fails the test instead of it.
#include "HeadlessChromium.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace orvane::testing {
namespace {

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

std::string fromBase64(const std::string& text)
{
    static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int have = 0;
    for (const char c : text) {
        const std::size_t v = digits.find(c);
        if (v == std::string::npos)
            continue;
        bits = (bits << 6) | static_cast<unsigned>(v);
        if ((have += 6) >= 8)
            out += static_cast<char>((bits >> (have -= 8)) & 0xff);
    }
    return out;
}

} // namespace

std::string HeadlessChromium::command()
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/bin");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (::access((folder + "/chromium").c_str(), X_OK) == 0)
            return folder + "/chromium";
    return {};
}

bool HeadlessChromium::start(const std::string& url, const std::string& profile, bool fileAccess)
{
    int toBrowser[2], fromBrowser[2];
    const std::string chromium = command();
    if (chromium.empty() || pipe2(toBrowser, O_CLOEXEC) != 0 || pipe2(fromBrowser, O_CLOEXEC) != 0)
        return false;
    std::vector<std::string> args = {chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                                     "--remote-debugging-pipe", "--user-data-dir=" + profile, "--window-size=1100,900"};
    if (fileAccess)
        args.push_back("--allow-file-access-from-files");
    if (::geteuid() == 0)
        args.push_back("--no-sandbox");  // its sandbox refuses to run as root
    args.push_back(url);
    // Its singleton's socket goes into TMPDIR, whose path a socket allows only short: a test's
    // own temporary folder is too deep.
    char temp[] = "/tmp/orvane-chromium-XXXXXX";
    if (!mkdtemp(temp))
        return false;
    m_temp = temp;
    signal(SIGPIPE, SIG_IGN);  // a browser that died fails the write, not the test program
    m_pid = fork();
    if (m_pid == 0) {
        // The protocol's fds: commands in on 3, answers out on 4 (moved out of the way first,
        // since the pipes may be 3 and 4 themselves, and dup2 onto itself keeps close-on-exec).
        const int in = fcntl(toBrowser[0], F_DUPFD_CLOEXEC, 10), out = fcntl(fromBrowser[1], F_DUPFD_CLOEXEC, 10);
        dup2(in, 3);
        dup2(out, 4);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        setenv("TMPDIR", temp, 1);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(chromium.c_str(), argv.data());
        _exit(127);
    }
    close(toBrowser[0]);
    close(fromBrowser[1]);
    m_to = toBrowser[1];
    m_from = fromBrowser[0];
    if (m_pid < 0)
        return false;
    // The page of the url, once the browser has it.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
    while (msLeft(deadline) > 0) {
        const nlohmann::json targets = call("Target.getTargets", nlohmann::json::object(), msLeft(deadline));
        if (targets.is_null())
            return false;
        for (const nlohmann::json& t : targets.value("targetInfos", nlohmann::json::array()))
            if (t.value("type", "") == "page") {
                const nlohmann::json attached =
                    call("Target.attachToTarget", {{"targetId", t.at("targetId")}, {"flatten", true}}, msLeft(deadline));
                if (attached.is_null())
                    return false;
                m_session = attached.value("sessionId", "");
                return !m_session.empty();
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

HeadlessChromium::~HeadlessChromium()
{
    if (m_pid > 0) {
        m_session.clear();
        call("Browser.close", nlohmann::json::object(), 10000);
        int status = 0;
        for (int i = 0; i < 200 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (waitpid(m_pid, &status, WNOHANG) == 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
    }
    if (!m_temp.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_temp, ec);
    }
    if (m_to >= 0)
        close(m_to);
    if (m_from >= 0)
        close(m_from);
}

nlohmann::json HeadlessChromium::call(const std::string& method, const nlohmann::json& params, int timeoutMs)
{
    const int id = m_next++;
    nlohmann::json message = {{"id", id}, {"method", method}, {"params", params}};
    if (!m_session.empty())
        message["sessionId"] = m_session;
    const std::string text = message.dump() + '\0';
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = write(m_to, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return nullptr;
        done += static_cast<std::size_t>(n);
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        for (std::size_t end; (end = m_read.find('\0')) != std::string::npos;) {
            const nlohmann::json answer = nlohmann::json::parse(m_read.substr(0, end), nullptr, false);
            m_read.erase(0, end + 1);
            if (answer.is_object() && answer.value("id", -1) == id)
                return answer.contains("result") ? answer["result"] : nlohmann::json();
        }
        pollfd p{m_from, POLLIN, 0};
        if (poll(&p, 1, msLeft(deadline)) <= 0)
            return nullptr;
        char buffer[65536];
        const ssize_t n = read(m_from, buffer, sizeof buffer);
        if (n <= 0)
            return nullptr;
        m_read.append(buffer, static_cast<std::size_t>(n));
    }
}

nlohmann::json HeadlessChromium::evaluate(const std::string& expression, int timeoutMs)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (msLeft(deadline) > 0) {
        const nlohmann::json r = call("Runtime.evaluate",
                                      {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}},
                                      msLeft(deadline));
        // An answer from a page that went on to the next (the first blank one) is tried again.
        if (!r.is_null() && !r.contains("exceptionDetails") && r.contains("result"))
            return r["result"].value("value", nlohmann::json());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return nullptr;
}

bool HeadlessChromium::chooseFiles(const std::string& id, const std::vector<std::string>& paths, int timeoutMs)
{
    const nlohmann::json r = call("Runtime.evaluate", {{"expression", "document.getElementById('" + id + "')"}}, timeoutMs);
    if (r.is_null() || !r.contains("result") || !r["result"].contains("objectId"))
        return false;
    return !call("DOM.setFileInputFiles", {{"files", paths}, {"objectId", r["result"]["objectId"]}}, timeoutMs).is_null();
}

bool HeadlessChromium::screenshot(const std::string& png, int width, int timeoutMs)
{
    const nlohmann::json height = evaluate("document.documentElement.scrollHeight", timeoutMs);
    if (!height.is_number())
        return false;
    call("Emulation.setDeviceMetricsOverride",
         {{"width", width}, {"height", height.get<int>()}, {"deviceScaleFactor", 1}, {"mobile", false}}, timeoutMs);
    const nlohmann::json shot = call("Page.captureScreenshot", {{"format", "png"}}, timeoutMs);
    if (shot.is_null() || !shot.contains("data"))
        return false;
    std::ofstream(png, std::ios::binary) << fromBase64(shot["data"].get<std::string>());
    return true;
}

} // namespace orvane::testing
