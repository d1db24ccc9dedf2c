// The play list window (template 140): a skinned popup owned by the player, docked beside it.
#pragma once

#include "playlist/PlayListModel.h"

#include <QDialog>
#include <QImage>

using BOOL = int;

class CDlgPlayList : public QDialog {
public:
    explicit CDlgPlayList(QWidget* pParent = nullptr);

    // Creates the window from template 140 with pParentWnd as its owner; it starts hidden.
    BOOL Create(unsigned nIDTemplate, QWidget* pParentWnd);

    QImage m_bmpSkin;

    // The entries and the play requests (PlayListModel.h); requests go to the owner.
    PlayListModel m_model;
    int AddFile(const char* path) { return m_model.AddFile(path); }
    const char* PlayNext() { return m_model.PlayNext(); }
    int& m_nCurIndex = m_model.m_nCurIndex;
    char (&m_szPlayPath)[512] = m_model.m_szPlayPath;

protected:
    virtual BOOL OnInitDialog();
    void paintEvent(QPaintEvent* e) override;
};
