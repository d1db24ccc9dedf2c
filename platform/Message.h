// The program's window messages as Qt events: the event type is the message number, and the
// event carries wParam, lParam and the receiver's answer, as SendMessage/PostMessage did.
#pragma once

#include <QEvent>
#include <QObject>
#include <cstdint>

namespace orvane::platform {

using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;

// System messages below Qt's user range travel under event types of their own, so that they
// never collide with Qt's built-in types.
unsigned commandMessage();          // WM_COMMAND; wParam is the command id
unsigned eraseBackgroundMessage();  // WM_ERASEBKGND; wParam is the QPainter* to erase into

class MessageEvent : public QEvent {
public:
    MessageEvent(unsigned message, WParam wParam, LParam lParam);

    unsigned message() const { return static_cast<unsigned>(type()); }
    WParam wParam() const { return m_wParam; }
    LParam lParam() const { return m_lParam; }

    // What the receiver answers; 0 when nobody handles the message.
    LResult result() const { return m_result; }
    void setResult(LResult result) { m_result = result; }

private:
    WParam m_wParam;
    LParam m_lParam;
    LResult m_result = 0;
};

// Delivers at once on the calling thread and returns the receiver's answer (0 when unhandled
// or when there is no receiver).
LResult sendMessage(QObject* receiver, unsigned message, WParam wParam = 0, LParam lParam = 0);

// Queues the message for the receiver's thread; safe from any thread.
void postMessage(QObject* receiver, unsigned message, WParam wParam = 0, LParam lParam = 0);

// WM_COMMAND with the given id and lParam 0, sent at once.
LResult sendCommand(QObject* receiver, unsigned id);

} // namespace orvane::platform
