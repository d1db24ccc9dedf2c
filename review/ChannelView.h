// One view of the review grid: the picture a channel recorded at the grid's clock, with the
// channel's name and the recorder's time on it, or dark with "no recording" where the channel
// recorded nothing. The wheel zooms into the picture and a middle drag pans it; a click
// chooses the view, a double click asks for it to fill the grid, the right button offers the
// channel's clock offset and a snapshot. Which file plays is the grid's business.
#pragma once

#include "playback/PictureZoom.h"
#include "playback/VideoSurface.h"

#include <QString>

#include <functional>

class ChannelView : public VideoSurface {
    Q_OBJECT

public:
    ChannelView(int port, QWidget* parent = nullptr);

    // The engine port whose pictures the view shows now.
    int port() const { return m_port; }
    void setPort(int port) { m_port = port; }
    void setChannel(const QString& channel);
    QString channel() const { return m_channel; }

    // The recorder's time written on the view.
    void setTimeText(const QString& text);
    QString timeText() const { return m_time; }
    // False: the channel recorded nothing at the clock's time; the view goes dark and says so.
    void setRecording(bool recording);
    bool recording() const { return m_recording; }
    // The chosen view is framed and plays its sound.
    void setChosen(bool chosen);
    bool chosen() const { return m_chosen; }

    std::function<void()> onChosen;
    std::function<void()> onDoubleClick;
    std::function<void()> onOffsetAsked;
    std::function<void()> onSnapshotAsked;
    std::function<void()> onVideoEnd;  // the engine showed the last picture of the view's file

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void showState();

    int m_port;
    QString m_channel;
    QString m_time;
    bool m_recording = false;
    bool m_chosen = false;
    PictureZoom m_zoom;
};
