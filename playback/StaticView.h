// The video panel, control 1000 of the player: the engine draws into it, and it passes the
// engine's end-of-file message on to the application's main window.
#pragma once

#include "playback/VideoSurface.h"

class CStaticView : public VideoSurface {
public:
    using VideoSurface::VideoSurface;

protected:
    bool event(QEvent* e) override;

private:
    void OnVideoEnd();
};
