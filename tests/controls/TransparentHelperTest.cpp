// The transparent-control protocol: tag, background request, refresh walk.
#include "controls/TransparentHelper.h"
#include "platform/Message.h"
#include "res/resource.h"

#include <QCoreApplication>
#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>

using namespace orvane::platform;

namespace {

// Records the messages it gets; answers the refresh and background requests as told.
class Recorder : public QWidget {
public:
    using QWidget::QWidget;
    std::vector<unsigned> got;
    // Filled together with got: the same index belongs to the same message.
    std::vector<WParam> wParams;
    LResult refreshAnswer = 0;
    LResult paintBkAnswer = 0;
    int updates = 0;
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::UpdateRequest || e->type() == QEvent::Paint)
            ++updates;
        // Anything from QEvent::User up is cast to MessageEvent unchecked, so no other kind of
        // custom event may be sent to a Recorder.
        if (e->type() < QEvent::User)
            return QWidget::event(e);
        auto* m = static_cast<MessageEvent*>(e);
        got.push_back(m->message());
        wParams.push_back(m->wParam());
        if (m->message() == WM_TRANSPARENT_REFRESH)
            m->setResult(refreshAnswer);
        if (m->message() == WM_TRANSPARENT_PAINTBK)
            m->setResult(paintBkAnswer);
        // Reports the message as consumed even when the answer is 0; senders have to go by the
        // result.
        return true;
    }
};

} // namespace

TEST(TransparentHelper, install_tagsOnce_andReturnsTrueEvenWhenTagged)
{
    QWidget w;
    EXPECT_FALSE(IsTagged(&w));
    CTransparentHelper helper;
    EXPECT_EQ(helper.Install(&w), 1);
    EXPECT_EQ(helper.m_hWndCtrl, &w);
    EXPECT_TRUE(IsTagged(&w));
    EXPECT_EQ(w.property(kTransparentTag).value<quintptr>(), reinterpret_cast<quintptr>(&w));

    QWidget other;
    // Another widget's address stands in for a tag set earlier, so an overwrite by TagWindow would
    // show up in the value.
    w.setProperty(kTransparentTag, QVariant::fromValue(reinterpret_cast<quintptr>(&other)));
    EXPECT_EQ(TagWindow(&w), 0);
    EXPECT_EQ(w.property(kTransparentTag).value<quintptr>(), reinterpret_cast<quintptr>(&other)) << "tag left as it was";
    // Unlike TagWindow, which returns 0 here, Install reports success for a window that already
    // has a tag.
    EXPECT_EQ(CTransparentHelper().Install(&w), 1);

    w.setProperty(kTransparentTag, QVariant::fromValue(quintptr(0)));
    EXPECT_FALSE(IsTagged(&w)) << "a zero tag is no tag";
}

TEST(TransparentHelper, backgroundRequest_fallsBackToTheParentsErase_onlyWhenUnanswered)
{
    Recorder parent;
    QWidget child(&parent);
    QImage image(4, 4, QImage::Format_RGB32);
    // Declared after image so that painting ends before the image is destroyed.
    QPainter dc(&image);
    CTransparentHelper helper;

    // paintBkAnswer is still 0, so the request goes unanswered and the erase message has to follow
    // it, in that order.
    helper.PaintParentBackground(&dc, &child);
    ASSERT_EQ(parent.got.size(), 2u);
    EXPECT_EQ(parent.got[0], unsigned(WM_TRANSPARENT_PAINTBK));
    EXPECT_EQ(parent.got[1], eraseBackgroundMessage());
    EXPECT_EQ(parent.wParams[1], reinterpret_cast<WParam>(&dc)) << "the erase paints into the control's context";

    parent.got.clear();
    // Any erase message after this answer would make got longer than the single entry expected.
    parent.paintBkAnswer = 1;
    helper.PaintParentBackground(&dc, &child);
    EXPECT_EQ(parent.got, std::vector<unsigned>{WM_TRANSPARENT_PAINTBK});
}

TEST(TransparentHelper, refreshWalk_followsItsRules)
{
    QWidget parent;
    parent.resize(100, 120);
    auto* answersOne = new Recorder(&parent);   // visible, tagged, refreshes itself
    auto* answersZero = new Recorder(&parent);  // visible, tagged, does not handle it
    auto* hidden = new Recorder(&parent);       // tagged but hidden
    auto* untagged = new Recorder(&parent);     // visible, not tagged
    // Tagged and visible like its parent, so being one level deeper is the one reason for the walk
    // to pass it by.
    auto* grandchild = new Recorder(answersZero);
    answersOne->refreshAnswer = 1;
    int y = 0;
    // Tops at 20, 40, 60 and 80 with a height of 10 leave gaps, so repainting one sibling does not
    // touch another.
    for (QWidget* w : {static_cast<QWidget*>(answersOne), static_cast<QWidget*>(answersZero),
                       static_cast<QWidget*>(hidden), static_cast<QWidget*>(untagged)})
        w->setGeometry(0, y += 20, 50, 10);
    for (QWidget* w : {static_cast<QWidget*>(answersOne), static_cast<QWidget*>(answersZero),
                       static_cast<QWidget*>(hidden), static_cast<QWidget*>(grandchild)})
        TagWindow(w);
    parent.show();
    // Hidden after the parent is shown, then the first paints are run off and updates is zeroed.
    // got is not cleared, so the checks below also prove that no message came before the walk.
    hidden->hide();
    QCoreApplication::processEvents();
    for (Recorder* r : {answersOne, answersZero, hidden, untagged, grandchild})
        r->updates = 0;

    RefreshTransparentChildren(&parent);
    EXPECT_EQ(answersOne->got, std::vector<unsigned>{WM_TRANSPARENT_REFRESH});
    EXPECT_EQ(answersZero->got, std::vector<unsigned>{WM_TRANSPARENT_REFRESH});
    EXPECT_TRUE(hidden->got.empty());
    EXPECT_TRUE(untagged->got.empty());
    EXPECT_TRUE(grandchild->got.empty()) << "only direct children";

    QCoreApplication::processEvents();
    // An answer of 0 makes the walk invalidate the child itself; the paint arrives with
    // processEvents. An answer of 1 leaves the drawing to the child, and this Recorder does none.
    EXPECT_GT(answersZero->updates, 0) << "invalidated";
    EXPECT_EQ(answersOne->updates, 0) << "refreshed itself";
    EXPECT_EQ(untagged->updates, 0);

    QWidget lonely;
    // A parent without children must simply come back from the walk.
    RefreshTransparentChildren(&lonely);
}
