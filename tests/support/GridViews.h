// What the review grid's views show, read through their engine ports.
#pragma once

#include <filesystem>
#include <string>

#include "NumberedClip.h"
#include "qnplay.h"
#include "qnplayer.h"
#include "review/ChannelGrid.h"
#include "review/ChannelView.h"

// The number in the picture on the view's screen, snapped into `bmp`; -1 when none reads.
inline int shownNumberOf(const ChannelGrid& grid, int view, const std::string& bmp)
{
    std::filesystem::remove(bmp);
    if (!QN_PLAY_SnapShot(grid.view(view)->port(), bmp.c_str()))
        return -1;
    return orvane::testing::numberInBmp(bmp);
}

// Every one of the four views that shows its recording has shown a picture and is not still
// seeking or stepping (one waiting in a gap shows nothing yet).
inline bool viewsPresenting(const ChannelGrid& grid)
{
    for (int i = 0; i < 4; ++i) {
        qn::PortStats s;
        if (grid.view(i)->recording() && qn::portStats(grid.view(i)->port(), s) && (s.stepping || s.presented == 0))
            return false;
    }
    return true;
}
