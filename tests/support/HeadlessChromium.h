// Debian's Chromium without a screen, driven through its DevTools protocol on a pipe (fds 3
// and 4, one JSON message per NUL), for the tests of pages Orvane writes: it opens a page,
// waits in the page for what the test needs, and reads the answer.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvane::testing {

class HeadlessChromium {
public:
    // The chromium command, found on PATH; empty when it is not installed.
    static std::string command();

    HeadlessChromium() = default;
    HeadlessChromium(const HeadlessChromium&) = delete;
    HeadlessChromium& operator=(const HeadlessChromium&) = delete;
    ~HeadlessChromium();  // closes the browser, and kills it when it does not end

    // Starts it on `url` with a fresh profile in `profile` (a folder that must not hold
    // another's), reading files beside a file: page only with `fileAccess`; no network of its
    // own (no updates, no sync, no QUIC). False when it does not start or shows no page.
    bool start(const std::string& url, const std::string& profile, bool fileAccess);

    // The value of `expression` in the page, a promise awaited, within `timeoutMs`; null
    // when it fails or time runs out. A page still loading is waited for.
    nlohmann::json evaluate(const std::string& expression, int timeoutMs);
    // Gives the file input `id` these files (a folder, for a folder picker), as a user would.
    bool chooseFiles(const std::string& id, const std::vector<std::string>& paths, int timeoutMs);
    // The page as a PNG, `width` pixels wide and as long as it is.
    bool screenshot(const std::string& png, int width, int timeoutMs);

private:
    nlohmann::json call(const std::string& method, const nlohmann::json& params, int timeoutMs);

    pid_t m_pid = -1;
    int m_to = -1, m_from = -1;
    std::string m_read;     // what came from the browser and is not a whole message yet
    std::string m_session;  // the page's
    std::string m_temp;     // its temporary folder
    int m_next = 1;
};

} // namespace orvane::testing
