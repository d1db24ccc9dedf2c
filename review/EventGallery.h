// The review window's gallery of what moved, a strip under the lanes: each motion hit once (of the search in force, or
// the motion index's movements of the channels shown), as a small picture of its channel at
// the hit's most changed moment with the channel, the recorder's time and the length. A click,
// or the keys moving through it, puts every view at that moment. The hits are worked out and
// the pictures decoded off the UI thread, only those in sight, and kept.
#pragma once

#include "playback/BackgroundJob.h"
#include "review/Thumbnails.h"

#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QListWidget;

namespace orvane::catalogue {
class Catalogue;
}

class EventGallery : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 160;  // a picture's size, in the screen's logical pixels
    static constexpr int kHeight = 90;

    explicit EventGallery(orvane::catalogue::Catalogue* catalogue, QWidget* parent = nullptr);
    ~EventGallery() override;

    struct Span {
        QString channel;
        std::int64_t fromMs = 0, toMs = 0;  // the catalogue's time
        bool operator==(const Span&) const = default;
    };
    // What to list: the hits of a search, else the movements of `channels` in [fromMs, toMs) at a
    // change of `share` of the picture. Asked while the last question is being worked out, that
    // one is dropped.
    struct Question {
        bool search = false;
        std::vector<Span> hits;
        QStringList channels;
        std::int64_t fromMs = 0, toMs = 0;
        double share = 0;
        bool operator==(const Question&) const = default;
    };
    void ask(const Question& question);
    // The same question again, as the motion index has grown.
    void askAgain();

    struct Event {
        QString channel;
        std::int64_t fromMs = 0, toMs = 0;
        // The moment shown and gone to: the keyframe at or before the most changed second, within
        // the hit where one is (else the hit's start, its picture the keyframe before).
        std::int64_t atMs = 0;
        std::int64_t recorderMs = 0;  // of atMs, by the channel's own clock
        Thumbnails::Request picture;  // none where the channel recorded nothing then
    };
    const std::vector<Event>& events() const { return m_events; }
    // The picture of the event listed at `row`, null until it is made.
    const QImage* picture(int row) const;
    QListWidget* list() const { return m_list; }

    // Goes to the moment, the channel's view chosen.
    std::function<void(const QString& channel, std::int64_t ms)> onGoTo;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void start();
    void fill(std::vector<Event> events);
    void wantVisible();
    void go(int row);

    orvane::catalogue::Catalogue* m_catalogue;
    QLabel* m_status;
    QListWidget* m_list;
    std::vector<Event> m_events;  // as listed
    Question m_question;
    bool m_asked = false;
    BackgroundJob m_job;  // works out the events with a connection of its own
    bool m_again = false;
    Thumbnails m_thumbnails;
};
