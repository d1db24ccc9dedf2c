// A window the engine draws into: pictures from the engine's threads are copied under a lock
// and painted on the UI thread. The engine's messages come back to it as window messages; it
// handles none of them itself.
#pragma once

#include "qnplay_target.h"

#include <QImage>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <mutex>

class VideoSurface : public QWidget, public qn::RenderTarget {
public:
    explicit VideoSurface(QWidget* parent = nullptr);
    ~VideoSurface() override;

    // qn::RenderTarget, called on engine threads.
    void present(const std::uint8_t* bgra, int width, int height, int stride) override;
    void size(int& width, int& height) const override;
    using QWidget::size;
    void postMessage(unsigned message) override;

    // The picture shown last (null before the first) and how many have come.
    QImage Frame() const;

    // Words in place of the picture (a file that did not open), white on black, until the
    // next message; an empty one gives the picture back. UI thread only.
    void ShowMessage(const QString& text);
    QString Message() const { return m_message; }
    // Where the picture goes: the whole widget but a strip of `top` pixels along its top
    // (captions). The engine draws it at the screen's device pixels, so that it is sharp at
    // any scale. UI thread only.
    void setPictureTop(int top);
    QRect pictureArea() const { return rect().adjusted(0, m_nTop, 0, 0); }
    std::uint64_t FrameCount() const { return m_nFrames.load(); }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    mutable std::mutex m_frameMutex;
    QImage m_frame;                            // guarded by m_frameMutex
    std::atomic<std::uint64_t> m_nFrames{0};
    std::atomic<bool> m_bRepaintQueued{false}; // one repaint request in flight at a time
    std::atomic<int> m_nWidth{0};              // the picture area in device pixels, for engine threads
    std::atomic<int> m_nHeight{0};
    QString m_message; // UI thread only
    int m_nTop = 0;    // UI thread only
};
