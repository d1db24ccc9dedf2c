// The picture button and the skinned slider, on a parent showing the player's skin.
#include "controls/ButtonEx.h"
#include "controls/SliderCtrlEx.h"
#include "platform/Message.h"
#include "res/Resources.h"
#include "res/SkinLayout.h"
#include "res/resource.h"

#include <QCoreApplication>
#include <QPainter>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <set>

using namespace orvane::platform;

namespace {

// A parent whose face is a picture: it hands its pixels to the sliders and counts its paints
// and the background requests it gets.
class SkinParent : public QWidget, public CClientPixelSource {
public:
    // The size is read from m_face because the parameter has already been moved from. At the
    // picture's size, parent coordinates and picture coordinates are the same.
    explicit SkinParent(QImage face) : m_face(std::move(face)) { resize(m_face.size()); }
    // copy() returns a separate image, so changing m_face later cannot alter pixels a slider has
    // already taken.
    QImage GetClientPixels(const QRect& rc) const override
    {
        ++pixelRequests;
        return m_face.copy(rc);
    }
    // A background request carries the painter in wParam and the asking control in lParam. It is
    // consumed either way, but a result is set only when paintBackground is on; otherwise the
    // request counts as unanswered.
    bool event(QEvent* e) override
    {
        if (e->type() == static_cast<QEvent::Type>(WM_TRANSPARENT_PAINTBK)) {
            auto* m = static_cast<MessageEvent*>(e);
            backgroundRequests.push_back(m->lParam());
            if (paintBackground) {
                reinterpret_cast<QPainter*>(m->wParam())->fillRect(0, 0, 500, 500, Qt::red);
                m->setResult(1);
            }
            return true;
        }
        if (e->type() == QEvent::Paint)
            ++paints;
        return QWidget::event(e);
    }
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, m_face); }

    QImage m_face;
    mutable int pixelRequests = 0;
    int paints = 0;
    bool paintBackground = false;
    std::vector<LParam> backgroundRequests;
};

// Counts a widget's paints.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        // The comparison adds 0 or 1. Returning false lets the event go on to the widget, which
        // still paints.
        paints += e->type() == QEvent::Paint;
        return false;
    }
};

// grab() makes the widget paint even when it is not on screen. RGB32 fixes alpha at 255, so the
// pixels can be compared with qRgb() values.
QImage Grab(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

std::set<QRgb> Colours(const QImage& image)
{
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    return colours;
}

class Button : public ::testing::Test {
protected:
    void SetUp() override
    {
        button.setParent(&parent);
        // The pictures are 69 wide, so 75 forces a stretch across; the height of 21 matches theirs
        // and keeps rows one to one.
        button.setGeometry(skin::kAddButton.x, skin::kAddButton.y, 75, 21);
        button.setText("Add");
        button.PreSubclassWindow();
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    }
    SkinParent parent{res::loadBitmap(IDB_PLAYLIST_SKIN)};
    // Declared after parent so that it is destroyed first and leaves the parent's child list. A
    // QWidget deletes the children it still has, and this one is not on the heap.
    CButtonEx button;
};

} // namespace

TEST_F(Button, facesStretchedToTheButton_pressedAndReleased_captionCentred)
{
    const QImage normal = res::loadBitmap(IDB_BUTTON_NORMAL);
    const QImage down = res::loadBitmap(IDB_BUTTON_DOWN);
    ASSERT_EQ(normal.size(), QSize(69, 21));
    for (bool pressed : {false, true}) {
        SCOPED_TRACE(pressed ? "pressed" : "released");
        button.setDown(pressed);
        const QImage shown = Grab(button);
        const QImage& face = pressed ? down : normal;
        const std::set<QRgb> faceColours = Colours(face);
        // The face's first and last columns reach the button's edges; the caption lies in
        // the middle, everything else is the face.
        for (int y = 0; y < 21; ++y) {
            EXPECT_EQ(shown.pixel(0, y), face.pixel(0, y)) << y;
            EXPECT_EQ(shown.pixel(74, y), face.pixel(68, y)) << y;
        }
        // The caption is found as the bounding box of the pixels whose colour does not occur in
        // the face. This relies on a stretch that repeats face colours: a blended colour would
        // count as caption and widen the box.
        QRect caption;
        for (int y = 0; y < 21; ++y)
            for (int x = 0; x < 75; ++x)
                if (!faceColours.count(shown.pixel(x, y)))
                    caption |= QRect(x, y, 1, 1);
        ASSERT_FALSE(caption.isEmpty());
        // The middle of columns 0..74 is 37 and that of rows 0..20 is 10; two pixels are left for
        // glyph shapes and rounding.
        EXPECT_LE(std::abs(caption.center().x() - 37), 2);
        EXPECT_LE(std::abs(caption.center().y() - 10), 2);
    }
}

TEST_F(Button, disabledFocusedOrDefault_looksLikeNormal)
{
    const QImage normal = Grab(button);
    // Default stays set for the second grab too, so that one covers disabled and default together.
    button.setDefault(true);
    button.setFocus();
    EXPECT_EQ(Grab(button), normal);
    button.setEnabled(false);
    EXPECT_EQ(Grab(button), normal);
}

TEST_F(Button, asksTheParentForTheBackgroundFirst_whichShowsUnderMagenta)
{
    parent.paintBackground = true;
    QImage face = res::loadBitmap(IDB_BUTTON_NORMAL);
    for (int y = 0; y < face.height(); ++y)
        face.setPixel(30, y, qRgb(255, 0, 255));
    button.m_bmpNormal = face;
    // Paints still pending from showing the button send requests of their own, so they are run off
    // before the list is cleared.
    QCoreApplication::processEvents();
    parent.backgroundRequests.clear();
    const QImage shown = Grab(button);
    // Comparing the whole vector demands exactly one request for the grab, with the button itself
    // as the sender.
    EXPECT_EQ(parent.backgroundRequests, std::vector<LParam>{reinterpret_cast<LParam>(&button)});
    int red = 0;
    // Column 30 of 69 stretched to 75 covers about 30 * 75 / 69 = 32.6 to 33.7, which lies inside
    // 30..35 however the scaling rounds.
    for (int x = 30; x < 36; ++x)
        red += shown.pixel(x, 2) == qRgb(255, 0, 0);
    EXPECT_GT(red, 0) << "the parent's answer shows through the magenta column";
    EXPECT_EQ(shown.pixel(5, 2), face.pixel(5, 2));
}

TEST_F(Button, hover_oneRepaintIn_oneOut)
{
    PaintCounter counter;
    button.installEventFilter(&counter);
    // The pointer starts off the button, so that the later move onto it is a real entry; paints up
    // to here are dropped from the count.
    QTest::mouseMove(&parent, QPoint(5, 5));
    QCoreApplication::processEvents();
    counter.paints = 0;

    QTest::mouseMove(&button, QPoint(10, 10));
    QCoreApplication::processEvents();
    EXPECT_EQ(button.m_bTracking, 1);
    EXPECT_EQ(counter.paints, 1) << "in";
    // Six moves, x = 12 to 52, all within the button's 75 columns.
    for (int x = 12; x < 60; x += 8)
        QTest::mouseMove(&button, QPoint(x, 10));
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 1) << "moves inside";
    QTest::mouseMove(&parent, QPoint(5, 5));
    QCoreApplication::processEvents();
    EXPECT_EQ(button.m_bTracking, 0);
    // The counter is not reset after entering: one paint in plus one out makes 2.
    EXPECT_EQ(counter.paints, 2) << "out";
}

namespace {

// The player's skin under its two sliders, as the player binds them.
class Slider : public ::testing::Test {
protected:
    // With progress 0 the slider draws the wedge, with 1 the bar; it is set before
    // PreSubclassWindow runs. The slider gets its place from the skin layout, so it lies over the
    // same rectangle of the parent's picture.
    void Bind(CSliderCtrlEx& slider, int progress, const skin::Rect& rc)
    {
        slider.m_bProgress = progress;
        slider.setParent(&parent);
        slider.setGeometry(rc.x, rc.y, rc.w, rc.h);
        slider.PreSubclassWindow();
    }
    // Turns a slider pixel into the skin pixel beneath it, the value expected wherever the slider
    // is see-through.
    QRgb Skin(const skin::Rect& rc, int x, int y) const
    {
        return skin.pixel(rc.x + x, rc.y + y);
    }

    // Must stay ahead of parent, which is initialised from it. The name does not get in the way of
    // the namespace: before :: only namespaces, types and templates are looked up.
    QImage skin = res::loadBitmap(IDB_SKIN_NORMAL);
    SkinParent parent{skin};
    CSliderCtrlEx volume;
    CSliderCtrlEx position;
};

constexpr QRgb kThumb = qRgb(255, 128, 64);

} // namespace

TEST_F(Slider, volume_wedgeOverTheSkin_magentaColumnsShowTheSkin_solidThumb)
{
    Bind(volume, 0, skin::kVolumeSlider);
    volume.setRange(0, 65535);
    // About half of the range, which keeps the thumb away from the see-through columns at both
    // ends.
    volume.setValue(32767);
    const QImage shown = Grab(volume);
    const QRect thumb = volume.ThumbRect();
    ASSERT_FALSE(thumb.isEmpty());

    // Picture columns 0..3 and 52..56 are magenta: stretched by 93/57 they cover at least
    // the slider's first six and last seven columns.
    int skinShown = 0, channelShown = 0, checked = 0;
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 93; ++x) {
            if (thumb.contains(x, y))
                continue;
            // 4 * 93 / 57 = 6.5 and 52 * 93 / 57 = 84.8, so 0..5 and 86..92 are wholly magenta.
            // Half-covered columns fall to the other count, which is just a lower bound.
            const bool keyed = x < 6 || x >= 86;
            if (keyed) {
                ++checked;
                skinShown += shown.pixel(x, y) == Skin(skin::kVolumeSlider, x, y);
            } else {
                channelShown += shown.pixel(x, y) != Skin(skin::kVolumeSlider, x, y);
            }
        }
    EXPECT_EQ(skinShown, checked);
    EXPECT_GT(channelShown, 300) << "the wedge is drawn";
    for (int y = thumb.top(); y <= std::min(thumb.bottom(), 18); ++y)
        for (int x = thumb.left(); x <= std::min(thumb.right(), thumb.left() + 9); ++x)
            EXPECT_EQ(shown.pixel(x, y), kThumb) << x << "," << y;
}

TEST_F(Slider, position_barOverTheSkin_magentaRowsAndEndColumnsShowTheSkin)
{
    Bind(position, 1, skin::kPositionSlider);
    position.setRange(0, 100);
    position.setValue(0);
    const QImage shown = Grab(position);
    const QRect thumb = position.ThumbRect();
    // Picture rows 0..8 and 19..25 are magenta: slider rows 0..5 and 13..17; and the
    // picture's first and last columns: the slider's first and last.
    int skinShown = 0, checked = 0;
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 363; ++x) {
            // Without the thumb this would check 11 rows of 363 pixels and two end pixels in each
            // of the 7 rows between, 4007 in all.
            if (thumb.contains(x, y) || !(y <= 5 || y >= 13 || x == 0 || x == 362))
                continue;
            ++checked;
            skinShown += shown.pixel(x, y) == Skin(skin::kPositionSlider, x, y);
        }
    EXPECT_EQ(skinShown, checked);
    // Row 9 is the middle of the bar's rows 6..12, and column 200 is far from the thumb at value
    // 0.
    EXPECT_NE(shown.pixel(200, 9), Skin(skin::kPositionSlider, 200, 9)) << "the bar is drawn";
    EXPECT_EQ(shown.pixel(thumb.left() + 1, thumb.top() + 1), kThumb);

    const QImage idle = Grab(position);
    position.setSliderDown(true);
    EXPECT_EQ(Grab(position), idle) << "the thumb looks the same while dragged";
}

TEST_F(Slider, background_isTakenOnce_withoutRepaintingTheParent)
{
    Bind(volume, 0, skin::kVolumeSlider);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    QCoreApplication::processEvents();
    const int parentPaints = parent.paints;
    const QImage first = Grab(volume);
    // Counted from the start of the fixture, so the paints of showing the window are included, not
    // just the grab.
    EXPECT_EQ(parent.pixelRequests, 1);

    // The fill detaches m_face from the image it shares with the fixture's skin, which keeps its
    // pixels.
    parent.m_face.fill(Qt::green); // a later look of the parent never reaches the slider
    parent.resize(600, 500);
    EXPECT_EQ(Grab(volume), first);
    EXPECT_EQ(parent.pixelRequests, 1);
    QCoreApplication::processEvents();
    EXPECT_GE(parent.paints, parentPaints);
    EXPECT_EQ(parent.backgroundRequests.size(), 0u) << "the slider copies pixels, it asks for no paint";
}

TEST_F(Slider, refreshMessage_answersOne_andKeepsTheEnabledState)
{
    Bind(volume, 0, skin::kVolumeSlider);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    PaintCounter counter;
    volume.installEventFilter(&counter);
    for (bool enabled : {true, false}) {
        volume.setEnabled(enabled);
        // Changing the enabled state may itself cause a paint; it is run off here so that the
        // count below belongs to the refresh.
        QCoreApplication::processEvents();
        counter.paints = 0;
        EXPECT_EQ(sendMessage(&volume, WM_TRANSPARENT_REFRESH), 1);
        EXPECT_EQ(volume.isEnabled(), enabled);
        QCoreApplication::processEvents();
        EXPECT_GT(counter.paints, 0) << "it redraws itself";
    }
    // The test never calls TagWindow, so the tag has to come from the slider's own code.
    EXPECT_TRUE(IsTagged(&volume));
}
