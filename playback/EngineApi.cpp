// The engine table, filled with the engine library's functions.
#include "EngineApi.h"

// The entries go by position, so their order must be that of the fields in EngineApi; a swap of
// two with one signature, such as Slow and Fast, still compiles.
const EngineApi g_RealEngine = {
    QN_PLAY_OpenFile,  QN_PLAY_Play,      QN_PLAY_Pause,      QN_PLAY_Stop,
    QN_PLAY_CloseFile, QN_PLAY_OpenSound, QN_PLAY_CloseSound, QN_PLAY_Slow,
    QN_PLAY_Fast,      QN_PLAY_SetVolume, QN_PLAY_SetPlayPos, QN_PLAY_GetPlayPos,
    QN_PLAY_SnapShot,  qn::detachTarget,
    qn::recordedTime,  qn::durationSeconds, qn::durationEstimated, qn::stepForward,
    qn::stepBack,      qn::zoomAt,          qn::panBy,
    qn::seekTo,        qn::streamInfo,      qn::playTime,
    [] { return std::make_shared<qn::GroupClock>(); },
    qn::followClock,   qn::portStats,       qn::playBackward,
    qn::offerIndex,
};

// A copy, so replacing entries here leaves g_RealEngine as it was.
EngineApi g_Engine = g_RealEngine;
