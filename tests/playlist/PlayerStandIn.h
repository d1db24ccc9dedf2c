// Stands for the player window in the play list's tests: it owns the play list, takes drops
// as the player does, and records the path of every play request it handles.
#pragma once

#include "platform/Message.h"
#include "playlist/DlgPlayList.h"
#include "res/resource.h"

#include <QWidget>

#include <string>
#include <vector>

class PlayerStandIn : public QWidget {
public:
    PlayerStandIn() { setAcceptDrops(true); }
    // Shows itself as the player, 579 x 478 at (100, 100), and creates and shows the play
    // list docked beside it.
    void Dock(CDlgPlayList& list)
    {
        setWindowFlags(Qt::FramelessWindowHint);
        setGeometry(100, 100, 579, 478);
        show();
        list.Create(IDD_PLAYLIST, this);
        list.setGeometry(679, 100, 289, 478);
        list.show();
    }
    bool event(QEvent* e) override
    {
        if (e->type() != static_cast<QEvent::Type>(WM_PLAYLIST_PLAY))
            return QWidget::event(e);
        const auto* m = static_cast<orvane::platform::MessageEvent*>(e);
        plays.emplace_back(reinterpret_cast<const char*>(m->wParam()));
        return true;
    }
    std::vector<std::string> plays;
};
