// A push button whose face is a picture: face 143 while up, 144 while held down, stretched over
// the whole button, the caption centred on top. It asks its parent for the background first.
#pragma once

#include "controls/TransparentHelper.h"

#include <QImage>
#include <QPushButton>

class CButtonEx : public QPushButton {
public:
    explicit CButtonEx(QWidget* parent = nullptr);

    // Called by the owner when it binds the object to its control: tags the control and
    // loads the faces.
    void PreSubclassWindow();
    // Draws the whole button; bDown chooses the pressed face.
    void DrawItem(QPainter& dc, bool bDown);

    QImage m_bmpNormal; // 143; its size is the source size of both faces
    QImage m_bmpDown;   // 144
    int m_bTracking = 0; // the mouse is inside and its leaving will be reported
    CTransparentHelper m_transparent;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
};
