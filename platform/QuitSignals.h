// The termination signals a desktop sends (SIGTERM at logout, SIGINT, SIGHUP) end the program
// the way its own quit command does, from whatever state the event loop is in.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace orvane::platform {

// While it lives, SIGTERM, SIGINT and SIGHUP are caught; the handler only writes a byte to a
// pipe, and the event loop then closes the menus and modal windows above `main` and runs
// `quit`. The previous signal dispositions come back when it is destroyed.
class QuitSignals : public QObject {
public:
    QuitSignals(QWidget* main, std::function<void()> quit);
    ~QuitSignals() override;

    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    void onSignal();

    QWidget* m_main;
    std::function<void()> m_quit;
    QSocketNotifier* m_notifier = nullptr; // child of this object
};

} // namespace orvane::platform
