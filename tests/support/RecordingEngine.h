// A fake engine for the player's and the grid's tests: while it lives it stands in the engine
// table and records every call, in order, with its arguments ("OpenFile(100, /a.264)"; a
// clock offset to the millisecond and the media window where it is not the whole file,
// "FollowClock(100, 1714557612.500, 4-8)").
#pragma once

#include "playback/EngineApi.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class RecordingEngine {
public:
    RecordingEngine();
    ~RecordingEngine();
    RecordingEngine(const RecordingEngine&) = delete;
    RecordingEngine& operator=(const RecordingEngine&) = delete;

    // Names Play's window argument in the records; unnamed windows show as "window".
    void NameWindow(QN_WINDOW window, const std::string& name) { m_windowNames[window] = name; }
    std::string WindowName(QN_WINDOW window) const;

    std::vector<std::string> calls;
    std::set<std::string> unopenable{""}; // paths OpenFile refuses
    std::vector<std::string> offered;     // paths an index was offered for, in order
    float playPos = 0;                  // what GetPlayPos answers
    double playTime = 0;                // what PlayTime answers; SeekTo sets it, as the engine's target
    QN_WINDOW playWindow = nullptr;     // the window of the last Play
    double duration = 0;                // what DurationSeconds answers
    bool durationEstimated = false;     // what DurationEstimated answers
    std::int64_t recordedStartMs = -1;  // RecordedTime: start + fraction * duration; none below 0
    double zoom = 1;                    // ZoomAt multiplies it, clamped to 1..8, and answers it
    qn::StreamInfo streamInfo;          // what StreamInfo answers
    std::map<int, qn::PortStats> stats; // what PortStats answers, by port

private:
    std::map<QN_WINDOW, std::string> m_windowNames;
    EngineApi m_previous;
};
