// Messages as events: send answers synchronously, post arrives later from any thread.
#include "platform/Message.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>
#include <thread>

using namespace orvane::platform;

namespace {

// Answers message 0x465 with wParam + lParam and records everything it gets.
class Receiver : public QObject {
public:
    // Kept in order of arrival, so got[0] is the first delivery; the tuple holds message, wParam
    // and lParam at indexes 0, 1 and 2.
    std::vector<std::tuple<unsigned, WParam, LParam>> got;
    bool event(QEvent* e) override
    {
        // Types below User are Qt's own events and go to the base class. The rest are taken to be
        // MessageEvents without a check, so this object may only be sent messages of that kind.
        if (e->type() < QEvent::User)
            return QObject::event(e);
        auto* m = static_cast<MessageEvent*>(e);
        got.emplace_back(m->message(), m->wParam(), m->lParam());
        // Other messages leave the event's result untouched, which the 0x7FD send reads back as 0.
        if (m->message() == 0x465)
            m->setResult(static_cast<LResult>(m->wParam()) + m->lParam());
        return true;
    }
};

} // namespace

TEST(Message, send_deliversAtOnceAndReturnsTheAnswer)
{
    Receiver r;
    EXPECT_EQ(sendMessage(&r, 0x465, 40, 2), 42);
    ASSERT_EQ(r.got.size(), 1u);
    EXPECT_EQ(std::get<0>(r.got[0]), 0x465u);
    EXPECT_EQ(sendMessage(&r, 0x7FD, 1, 1), 0) << "an unhandled message answers 0";
    EXPECT_EQ(sendMessage(nullptr, 0x465, 1, 1), 0);
}

TEST(Message, post_fromAnotherThread_arrivesOnTheReceiversThreadInOrder)
{
    Receiver r;
    std::thread worker([&] {
        postMessage(&r, 0x70C, 0, 0);
        postMessage(&r, 0x465, 7, 0);
    });
    // Joining first means both messages are queued and nothing else touches `got` when it is read.
    worker.join();
    EXPECT_TRUE(r.got.empty()) << "posting must not deliver at once";
    // Delivers r's queued events on this thread, with no event loop running.
    QCoreApplication::sendPostedEvents(&r);
    ASSERT_EQ(r.got.size(), 2u);
    EXPECT_EQ(std::get<0>(r.got[0]), 0x70Cu);
    EXPECT_EQ(std::get<1>(r.got[1]), 7u);
}

TEST(Message, command_carriesItsIdAndSystemMessagesStayOutOfQtsTypes)
{
    Receiver r;
    sendCommand(&r, 32774);
    ASSERT_EQ(r.got.size(), 1u);
    EXPECT_EQ(std::get<0>(r.got[0]), commandMessage());
    EXPECT_EQ(std::get<1>(r.got[0]), 32774u);
    EXPECT_EQ(std::get<2>(r.got[0]), 0);
    // Below User, Receiver::event would hand the command to QObject and record nothing.
    EXPECT_GE(commandMessage(), unsigned(QEvent::User));
    EXPECT_NE(commandMessage(), eraseBackgroundMessage());
}
