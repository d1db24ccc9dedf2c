// The program's one way to the playback engine: a table of the engine's functions. It points
// at the engine library; tests put a fake in its place.
#pragma once

#include "qnplay.h"
#include "qnplay_target.h"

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
};

// The engine library itself.
extern const EngineApi g_RealEngine;

// The table every engine call of the program goes through; UI thread only.
extern EngineApi g_Engine;
