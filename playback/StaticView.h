// The video panel, control 1000 of the player: the engine draws into it as a render target,
// and it passes the engine's end-of-file message on to the application's main window.
#pragma once

#include "qnplay_target.h"

#include <QImage>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <mutex>

class CStaticView : public QWidget, public qn::RenderTarget {
public:
    explicit CStaticView(QWidget* parent = nullptr);
    ~CStaticView() override;

    // qn::RenderTarget, called on engine threads.
    void present(const std::uint8_t* bgra, int width, int height, int stride) override;
    void size(int& width, int& height) const override;
    using QWidget::size;
    void postMessage(unsigned message) override;

    // The picture shown last (null before the first) and how many have come.
    QImage Frame() const;
    std::uint64_t FrameCount() const { return m_nFrames.load(); }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void OnVideoEnd();

    mutable std::mutex m_frameMutex;
    QImage m_frame;                            // guarded by m_frameMutex
    std::atomic<std::uint64_t> m_nFrames{0};
    std::atomic<bool> m_bRepaintQueued{false}; // one repaint request in flight at a time
    std::atomic<int> m_nWidth{0};              // the widget's size, for engine threads
    std::atomic<int> m_nHeight{0};
};
