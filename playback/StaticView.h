// The video panel, control 1000 of the player: a black panel that passes the engine's
// end-of-file message on to the application's main window.
#pragma once

#include <QWidget>

class CStaticView : public QWidget {
public:
    explicit CStaticView(QWidget* parent = nullptr);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void OnVideoEnd();
};
