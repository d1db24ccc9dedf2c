// Self-pipe signal handling: nothing but write() runs in the handler.
#include "QuitSignals.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QWidget>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace orvane::platform {

namespace {

constexpr std::array kSignals{SIGTERM, SIGINT, SIGHUP};

// One pipe for the process: a signal handler can reach nothing else.
int g_pipe[2] = {-1, -1};
std::array<struct sigaction, kSignals.size()> g_previous;

void onSignalHandler(int signal)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

// Menus and modal windows opened above the main window run event loops of their own, which
// must end before the main window's can.
void closeWindowsAbove(QWidget* main)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window == main || !window->isVisible())
            continue;
        if (window->windowType() == Qt::Popup)
            window->close();
        else if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isModal())
            dialog->reject();
    }
}

} // namespace

QuitSignals::QuitSignals(QWidget* main, std::function<void()> quit)
    : m_main(main), m_quit(std::move(quit))
{
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::onSignal);

    struct sigaction action {};
    action.sa_handler = onSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < kSignals.size(); ++i)
        sigaction(kSignals[i], &action, &g_previous[i]);
}

QuitSignals::~QuitSignals()
{
    if (g_pipe[0] < 0)
        return;
    for (size_t i = 0; i < kSignals.size(); ++i)
        sigaction(kSignals[i], &g_previous[i], nullptr);
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void QuitSignals::onSignal()
{
    unsigned char bytes[64];
    while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
    closeWindowsAbove(m_main);
    // Queued, so that the loops of the windows just closed have returned first.
    QMetaObject::invokeMethod(this, [this] { m_quit(); }, Qt::QueuedConnection);
}

} // namespace orvane::platform
