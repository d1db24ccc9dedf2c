// Window messages as Qt events.
#include "Message.h"

#include <QCoreApplication>

namespace orvane::platform {

unsigned commandMessage()
{
    // Each registerEventType call hands out a new number, so the first result is kept for the life
    // of the process.
    static const unsigned type = static_cast<unsigned>(QEvent::registerEventType());
    return type;
}

unsigned eraseBackgroundMessage()
{
    static const unsigned type = static_cast<unsigned>(QEvent::registerEventType());
    return type;
}

MessageEvent::MessageEvent(unsigned message, WParam wParam, LParam lParam)
    : QEvent(static_cast<QEvent::Type>(message)), m_wParam(wParam), m_lParam(lParam)
{
}

LResult sendMessage(QObject* receiver, unsigned message, WParam wParam, LParam lParam)
{
    if (!receiver)
        return 0;
    // Lives on the stack because sendEvent doesn't take ownership, which also lets the answer be
    // read afterwards.
    MessageEvent event(message, wParam, lParam);
    QCoreApplication::sendEvent(receiver, &event);
    return event.result();
}

void postMessage(QObject* receiver, unsigned message, WParam wParam, LParam lParam)
{
    // Must be on the heap: Qt's queue owns the event and deletes it after delivery, so no answer
    // comes back.
    if (receiver)
        QCoreApplication::postEvent(receiver, new MessageEvent(message, wParam, lParam));
}

LResult sendCommand(QObject* receiver, unsigned id)
{
    return sendMessage(receiver, commandMessage(), id, 0);
}

} // namespace orvane::platform
