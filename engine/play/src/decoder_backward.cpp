// The decoder stage backwards: stretches from their keyframe, given to the presenter last
// picture first, the stretch before decoded ahead meanwhile.
//
// Memory: a port holds at most `total` pictures at the size they are shown (kBackwardBytes of
// them), the stretch shown and the one decoded ahead together: the one ahead is decoded only
// into the room the one shown gives back as its pictures go, so that it is whole a `lead`
// (an eighth) before it is due. A keyframe's run of up to cap = total - lead pictures is
// decoded once; a longer run of n is shown in k = ceil(n / cap) parts from its end, each
// decoded again from the keyframe: n (k + 1) / 2 pictures decoded for n shown, where forward
// play decodes n. The pictures before a part (as its times tell) are dropped as they come,
// unscaled and holding no room. In the 558x393 panel 1080p pictures take 266 kB, so a 10 s run
// at 25 fps (250) is decoded once.
#include "decoder_stage.h"

#include <algorithm>
#include <cmath>
#include <utility>

extern "C" {
#include <libavutil/imgutils.h>
}

namespace qn {
namespace {

constexpr double kSlack = 1e-4;  // a picture this close after a time is at it

std::size_t pictureBytes(const AVFrame* f)
{
    const int bytes = av_image_get_buffer_size(static_cast<AVPixelFormat>(f->format), f->width, f->height, 1);
    return bytes > 0 ? static_cast<std::size_t>(bytes)
                     : static_cast<std::size_t>(std::max(1, f->width)) * static_cast<std::size_t>(std::max(1, f->height)) * 3 / 2;
}

} // namespace

// The reader seeks for the stretch of m_back.bound; on the n-th retry further back.
void DecoderStage::seekStretch(std::uint64_t gen, int tries)
{
    Backward& b = m_back;
    const double reach = reachBack(tries);
    std::optional<double> time;
    std::int64_t key = 0;
    if (b.bound.time) {
        time = std::max(0.0, *b.bound.time - reach);
        b.seekFromStart = *time <= 0;
    } else {
        key = b.bound.key - static_cast<std::int64_t>(reach * (m_info.bytePositions ? kMegabyte : 1e6));
        b.seekFromStart = key <= (m_info.bytePositions ? m_info.dataStart + 1 : 0);
    }
    m_video.restart();
    b.tries = tries;
    b.decoding = b.started = b.sawFirst = b.fromStart = b.cut = false;
    b.taken = b.dropFirst = 0;
    b.run.clear();
    b.end.reset();
    m_control.change([&](Control& c) {
        if (c.gen != gen)
            return;
        m_control.seekStretch(c, time, key);
        b.stretch = c.stretch;
        b.keyOnly = c.keyOnly;
        b.decoding = true;
    });
}

void DecoderStage::stepBackward(const Control& c, Wakeup::Ticket ticket)
{
    Backward& b = m_back;
    if (c.gen != m_gen) {
        m_gen = c.gen;
        b = {};
        b.bound = {c.backFrom.time, c.backFrom.key};
        b.boundTime = c.backFrom.time;
        seekStretch(c.gen, 0);
        return;
    }
    // The speed went past where keyframes only are shown, or back: the stretch ahead again.
    if (c.keyOnly != b.keyOnly && (b.decoding || b.ready)) {
        b.ready.reset();
        seekStretch(c.gen, 0);
        return;
    }
    // The presenter's next picture first: it is due soonest.
    if (!b.shown.empty() && !m_control.frames.full()) {
        Frame f = std::move(b.shown.back());
        b.shown.pop_back();
        m_control.frames.push(std::move(f), c.gen);
        return;
    }
    if (b.shown.empty() && b.ready) {
        showNextStretch(c.gen);
        return;
    }
    if (b.shown.empty() && b.atStart && !b.startSent) {
        b.startSent = true;
        m_control.frames.push({}, c.gen);
        return;
    }
    // The stretch ahead waits for room, unless its next pictures are dropped anyway.
    const bool room = b.total == 0 || b.run.size() + b.shown.size() < b.total || b.taken < b.dropFirst;
    std::optional<Packet> p;
    if (b.decoding && room && !m_video.backlog())
        p = m_control.packets.take(c.gen);
    if (!b.decoding || !room || (!m_video.backlog() && !p)) {
        m_control.decoderWake.wait(ticket);
        return;
    }
    if (p && p->stretch != b.stretch)
        return;  // read for a stretch before
    if (p && !b.started) {
        b.started = true;
        m_timeline.restart(p->runStart);
    }
    m_decoded.clear();
    const bool ended = p ? m_video.decode(p->pkt.get(), ++m_tag, m_decoded) : m_video.catchUp(m_decoded);
    takeBackward(m_decoded, c);
    if (ended && b.decoding)
        stretchDecoded(c.gen);
}

// Pictures of the stretch being decoded, in display order, up to its bound.
void DecoderStage::takeBackward(std::vector<av::FramePtr>& decoded, const Control& c)
{
    Backward& b = m_back;
    for (av::FramePtr& picture : decoded) {
        if (!b.decoding)
            break;
        Frame f;
        f.pts = m_timeline.pts(picture.get());
        f.position = m_timeline.position(picture.get(), f.pts);
        f.key = pictureKey(m_info, picture.get(), f.pts);
        if (!b.sawFirst) {
            b.sawFirst = true;
            b.fromStart = m_firstKey && f.key == m_firstKey;
        }
        const bool past = b.bound.time ? f.pts > *b.bound.time + kSlack
                          : m_info.bytePositions ? f.key == b.bound.key
                                                 : f.key && *f.key >= b.bound.key;
        if (past) {
            b.end = f.pts;
            stretchDecoded(c.gen);
            break;
        }
        // A run longer than a part: the pictures before the part, as the times tell.
        if (b.taken == 0 && b.total > 0 && b.boundTime && !b.noGuess) {
            const double guess = std::round((*b.boundTime - f.pts) * m_fps);
            if (guess > static_cast<double>(b.cap) && guess < 1e7)
                b.dropFirst = static_cast<std::size_t>(guess) - b.cap;
        }
        if (b.taken++ < b.dropFirst) {
            b.cut = true;
            continue;
        }
        if (c.holdWidth > 0 && c.holdHeight > 0)
            if (av::FramePtr small = m_shownSize.shrink(picture.get(), c.holdWidth, c.holdHeight))
                picture = std::move(small);
        if (b.total == 0)
            sizeBackward(c, *picture);
        f.frame = std::move(picture);
        b.run.push_back(std::move(f));
        if (b.run.size() > b.cap) {
            b.run.pop_front();
            b.cut = true;
        }
    }
    decoded.clear();
}

// What a port holds backwards, once the size of its pictures is known.
void DecoderStage::sizeBackward(const Control& c, const AVFrame& held)
{
    Backward& b = m_back;
    if (c.backPictures > 0) {
        b.cap = static_cast<std::size_t>(c.backPictures);
        b.total = b.cap + std::max(kMinBackwardPictures, b.cap / 7);
        return;
    }
    const std::size_t bytes = held.buf[0] && held.buf[1] == nullptr ? held.buf[0]->size : pictureBytes(&held);
    b.total = std::max(2 * kMinBackwardPictures, kBackwardBytes / std::max<std::size_t>(1, bytes));
    b.cap = b.total - std::max(kMinBackwardPictures, b.total / 8);
}

// The stretch being decoded is whole: it waits for the one shown to end. A seek that came out
// at or past its bound goes further back, unless nothing is before it.
void DecoderStage::stretchDecoded(std::uint64_t gen)
{
    Backward& b = m_back;
    b.decoding = false;
    m_video.restart();  // what the decoder still holds is past the bound
    if (b.run.empty() && b.dropFirst > 0 && b.taken > 0) {
        b.noGuess = true;  // the times said the run was longer than it is: again, keeping all
        seekStretch(gen, b.tries);
        return;
    }
    if (b.run.empty()) {
        if (b.fromStart || b.seekFromStart || b.tries >= kSeekTries)
            b.ready = Stretch{{}, 0, true};
        else
            seekStretch(gen, b.tries + 1);
        return;
    }
    Stretch s;
    s.end = b.end ? *b.end : b.run.back().pts + 1.0 / m_fps;
    s.fromStart = b.fromStart && !b.cut;
    s.pictures.assign(std::make_move_iterator(b.run.begin()), std::make_move_iterator(b.run.end()));
    b.run.clear();
    b.ready = std::move(s);
}

// The stretch decoded ahead is shown next, and the one before it decoded meanwhile.
void DecoderStage::showNextStretch(std::uint64_t gen)
{
    Backward& b = m_back;
    Stretch s = std::move(*b.ready);
    b.ready.reset();
    for (std::size_t i = 0; i < s.pictures.size(); ++i)
        s.pictures[i].end = i + 1 < s.pictures.size() ? s.pictures[i + 1].pts : s.end;
    b.atStart = s.fromStart;
    if (!s.fromStart) {
        const Frame& first = s.pictures.front();
        b.bound = first.key ? Bound{std::nullopt, *first.key} : Bound{first.pts - 0.5 / m_fps, 0};
        b.boundTime = first.pts;
        b.noGuess = false;
    }
    b.shown = std::move(s.pictures);
    if (!b.atStart)
        seekStretch(gen, 0);
}

} // namespace qn
