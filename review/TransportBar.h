// The review window's transport: to the start, a picture back, play backwards, play/pause, a
// picture on, to the end, slower and faster with the speed and its direction, and the play head's date and time, which can be
// typed into to go there.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>

class QLabel;
class QLineEdit;
class QToolButton;

class TransportBar : public QWidget {
    Q_OBJECT

public:
    explicit TransportBar(QWidget* parent = nullptr);

    // The play head's time, unless it is being typed into.
    void showTime(std::int64_t ms);
    void showPlaying(bool playing, bool backward = false);
    void showSpeed(const QString& text);
    // Whether playing skips the still footage (the toggle's state; M).
    void showSkipStill(bool on);
    bool skipStillShown() const;
    // The time field takes the keyboard, its text selected (Ctrl+G).
    void focusTime();
    QLineEdit* timeField() const { return m_time; }
    QString timeText() const;

    std::function<void()> onStart;
    std::function<void()> onStepBack;
    std::function<void()> onPlayBackward;
    std::function<void()> onPlayPause;
    std::function<void()> onStepForward;
    std::function<void()> onEnd;
    std::function<void()> onSlower;
    std::function<void()> onFaster;
    std::function<void(bool on)> onSkipStill;
    // A time typed in; the keyboard goes back to the window.
    std::function<void(std::int64_t ms)> onGoTo;
    std::function<void()> onDone;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QToolButton* button(const QString& tip, std::function<void()> TransportBar::*action);

    QToolButton* m_back;
    QToolButton* m_play;
    QToolButton* m_skipStill;
    QLabel* m_speed;
    QLineEdit* m_time;
    std::int64_t m_shown = 0;
};
