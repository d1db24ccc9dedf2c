// The play list window (template 140): a skinned popup owned by the player, docked beside it.
#pragma once

#include <QDialog>
#include <QImage>

using BOOL = int;

class CDlgPlayList : public QDialog {
public:
    explicit CDlgPlayList(QWidget* pParent = nullptr);

    // Creates the window from template 140 with pParentWnd as its owner; it starts hidden.
    BOOL Create(unsigned nIDTemplate, QWidget* pParentWnd);

    QImage m_bmpSkin;

protected:
    virtual BOOL OnInitDialog();
    void paintEvent(QPaintEvent* e) override;
};
