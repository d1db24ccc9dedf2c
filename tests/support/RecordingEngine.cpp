// The recording fake engine: static functions that write into the one living instance.
#include "RecordingEngine.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace {

// Replaces the global engine table with functions that log each call and answer from fields the
// test sets. The table's functions capture nothing, so they reach the living instance through this
// pointer. The constructor sets it and swaps the table in, and the destructor puts the old table
// back. Most entries go through one helper that writes the log line and supplies the usual result,
// failure for port 0.
RecordingEngine* g_current = nullptr;

// Joins the arguments with ", ", so SetVolume on port 100 with 50 gives "SetVolume(100, 50)". The
// call is logged even for port 0, which answers 0.
template <typename... Args>
int Record(const char* name, int port, const Args&... args)
{
    std::ostringstream line;
    line << name << '(' << port;
    ((line << ", " << args), ...);
    line << ')';
    g_current->calls.push_back(line.str());
    return port != 0 ? 1 : 0;
}

// Entries match the members of EngineApi by position alone, so a change of order there must be
// repeated here.
const EngineApi kFake = {
    [](int port, const char* path) {
        Record("OpenFile", port, std::string(path));
        // The answer depends on the path only; the port number plays no part in it.
        return g_current->unopenable.count(path) ? 0 : 1;
    },
    [](int port, QN_WINDOW window) {
        g_current->playWindow = window;
        return Record("Play", port, g_current->WindowName(window));
    },
    [](int port) { return Record("Pause", port); },
    [](int port) { return Record("Stop", port); },
    [](int port) { return Record("CloseFile", port); },
    [](int port) { return Record("OpenSound", port); },
    [](int port) { return Record("CloseSound", port); },
    [](int port) { return Record("Slow", port); },
    [](int port) { return Record("Fast", port); },
    [](int port, int volume) { return Record("SetVolume", port, volume); },
    [](int port, float fraction) { return Record("SetPlayPos", port, fraction); },
    [](int port) {
        Record("GetPlayPos", port);
        return g_current->playPos;
    },
    [](int port, const char* path) { return Record("SnapShot", port, std::string(path)); },
    [](qn::RenderTarget* target) {
        // There is no port to log, so the line is put together by hand with the window's name.
        g_current->calls.push_back("DetachTarget(" +
                                   g_current->WindowName(qn::toWindow(target)) + ")");
    },
    [](int port, double fraction, std::int64_t& ms) {
        Record("RecordedTime", port, fraction);
        // Without a recorded start, ms is left as the caller had it.
        if (port == 0 || g_current->recordedStartMs < 0)
            return false;
        // With a start of 1000 ms and a duration of 60 s, fraction 0.5 gives 31000.
        ms = g_current->recordedStartMs + std::llround(fraction * g_current->duration * 1000);
        return true;
    },
    [](int port) {
        Record("DurationSeconds", port);
        return port != 0 ? g_current->duration : 0.0;
    },
    [](int port) {
        Record("DurationEstimated", port);
        return port != 0 && g_current->durationEstimated;
    },
    [](int port) { return Record("StepForward", port) != 0; },
    [](int port) { return Record("StepBack", port) != 0; },
    [](int port, double x, double y, double factor) {
        Record("ZoomAt", port, x, y, factor);
        if (port == 0)
            return 1.0;
        // One zoom is shared by all ports. From 4, a factor of 3 stops at 8; from 1, a factor of
        // 0.5 stays at 1.
        g_current->zoom = std::clamp(g_current->zoom * factor, 1.0, 8.0);
        return g_current->zoom;
    },
    [](int port, double dx, double dy) { return Record("PanBy", port, dx, dy) != 0; },
    [](int port, double seconds) {
        // A later PlayTime then answers the sought time at once. Port 0 is logged but moves
        // nothing.
        if (port != 0)
            g_current->playTime = seconds;
        return Record("SeekTo", port, seconds) != 0;
    },
    [](int port, qn::StreamInfo& info) {
        info = g_current->streamInfo;
        return Record("StreamInfo", port) != 0;
    },
    [](int port, double& seconds) {
        Record("PlayTime", port);
        seconds = g_current->playTime;
        return port != 0;
    },
    // The engine's own clock: it only counts time, and the grid's tests read it back.
    [] {
        g_current->calls.push_back("NewGroupClock()");
        return std::make_shared<qn::GroupClock>();
    },
    [](int port, std::shared_ptr<qn::GroupClock>, double offset, double from, double to) {
        char exact[96];
        // Formatted beforehand because a stream's default six digits would turn 1714557612.5 into
        // 1.71456e+09.
        std::snprintf(exact, sizeof exact, "%.3f", offset);
        // The media window where it is not the whole file.
        if (from > 0 || std::isfinite(to))
            std::snprintf(exact + std::strlen(exact), sizeof exact - std::strlen(exact), ", %g-%g", from, to);
        return Record("FollowClock", port, std::string(exact)) != 0;
    },
    [](int port, qn::PortStats& stats) {
        // A port the test gave no stats gets a default entry in the map here.
        stats = g_current->stats[port];
        return Record("PortStats", port) != 0;
    },
    [](int port, QN_WINDOW window) {
        g_current->playWindow = window;
        return Record("PlayBackward", port, g_current->WindowName(window)) != 0;
    },
    [](const std::string& path, qn::FileIndex) { g_current->offered.push_back(path); },
};

} // namespace

// m_previous copies the table before it is overwritten, and g_current is set before the fake
// functions can be reached.
RecordingEngine::RecordingEngine() : m_previous(g_Engine)
{
    assert(!g_current && "one fake engine at a time");
    g_current = this;
    g_Engine = kFake;
}

RecordingEngine::~RecordingEngine()
{
    // The table goes back first, since a fake function called after g_current is cleared would
    // dereference null.
    g_Engine = m_previous;
    g_current = nullptr;
}

std::string RecordingEngine::WindowName(QN_WINDOW window) const
{
    const auto named = m_windowNames.find(window);
    return named != m_windowNames.end() ? named->second : "window";
}
