// The program's one way to the playback engine: a table of the engine's functions. It points
// at the engine library; tests put a fake in its place.
#pragma once

#include "qnplay.h"
#include "qnplay_target.h"
#include "qnplayer.h"
#include "qnplaytime.h"

#include <memory>

struct EngineApi {
    int (*OpenFile)(int port, const char* path);
    int (*Play)(int port, QN_WINDOW window);
    int (*Pause)(int port);
    int (*Stop)(int port);
    int (*CloseFile)(int port);
    int (*OpenSound)(int port);
    int (*CloseSound)(int port);
    int (*Slow)(int port);
    int (*Fast)(int port);
    int (*SetVolume)(int port, int volume);
    int (*SetPlayPos)(int port, float fraction);
    float (*GetPlayPos)(int port);
    int (*SnapShot)(int port, const char* path);
    void (*DetachTarget)(qn::RenderTarget* target);
    // Beyond the QN_PLAY_ set: the recorder's clock, frame steps and zoom.
    bool (*RecordedTime)(int port, double fraction, std::int64_t& ms);
    double (*DurationSeconds)(int port);
    bool (*DurationEstimated)(int port);
    bool (*StepForward)(int port);
    bool (*StepBack)(int port);
    double (*ZoomAt)(int port, double x, double y, double factor);
    bool (*PanBy)(int port, double dx, double dy);
    // Motion search's jumps and the picture size its regions are in.
    bool (*SeekTo)(int port, double seconds);
    bool (*StreamInfo)(int port, qn::StreamInfo& info);
    // The media time relative seeks start from (qnplaytime.h).
    bool (*PlayTime)(int port, double& seconds);
    // The review grid's: one clock its ports follow, and how each port keeps up with it. The
    // clock is the engine's object; the grid sets and reads it itself.
    std::shared_ptr<qn::GroupClock> (*NewGroupClock)();
    // Following the clock, the port plays its file's media time [from, to) only.
    bool (*FollowClock)(int port, std::shared_ptr<qn::GroupClock> clock, double offset, double from, double to);
    bool (*PortStats)(int port, qn::PortStats& stats);
    // Backward play from the picture on screen (qnplayer.h).
    bool (*PlayBackward)(int port, QN_WINDOW window);
    // The index a catalogue keeps of a recording, for the next opening of that path (qnplayer.h).
    void (*OfferIndex)(const std::string& path, qn::FileIndex index);
};

// The engine library itself.
extern const EngineApi g_RealEngine;

// The table every engine call of the program goes through; UI thread only.
extern EngineApi g_Engine;
