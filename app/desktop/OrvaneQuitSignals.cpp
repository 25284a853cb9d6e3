/*
 * Turns process signals into Qt signals by way of a non-blocking socket pair. The handler writes
 * one byte per signal; the notifier then wakes readSignals(), which emits received() outside the
 * handler. The sockets belong to the whole process, so the object that made them is the one that
 * installs and later removes the handlers.
 */
#include "app/desktop/OrvaneQuitSignals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int g_sockets[2] = {-1, -1}; // [0] written by the handler, [1] read by the event loop

void handleSignal(int signalNumber)
{
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    // Nothing else is safe here; a full socket loses only a repeat of a signal.
    [[maybe_unused]] const ssize_t written = ::write(g_sockets[0], &number, 1);
    errno = saved;
}

} // namespace

OrvaneQuitSignals::OrvaneQuitSignals(QObject* parent) : QObject(parent)
{
    // A second object gets no notifier: installed() is false and its destructor leaves the first
    // one's handlers alone.
    if (g_sockets[0] >= 0) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_sockets) != 0) {
        g_sockets[0] = g_sockets[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(g_sockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &OrvaneQuitSignals::readSignals);
    struct sigaction action = {};
    action.sa_handler = handleSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : kSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

OrvaneQuitSignals::~OrvaneQuitSignals()
{
    if (!m_notifier) return;
    // The handlers go first, so that none writes to a closed descriptor.
    for (const int signalNumber : kSignals)
        ::signal(signalNumber, SIG_DFL);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(g_sockets[0]);
    ::close(g_sockets[1]);
    g_sockets[0] = g_sockets[1] = -1;
}

void OrvaneQuitSignals::readSignals()
{
    unsigned char number = 0;
    while (::read(g_sockets[1], &number, 1) == 1)
        emit received(number);
}
