#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP as a Qt signal on the GUI thread: the handler only writes the
// signal's number into a socket pair, which the event loop reads. One per process.
class OrvaneQuitSignals : public QObject
{
    Q_OBJECT

public:
    explicit OrvaneQuitSignals(QObject* parent = nullptr);
    // Puts the default handlers back.
    ~OrvaneQuitSignals() override;

    // The handlers are in place.
    bool installed() const { return m_notifier != nullptr; }

signals:
    void received(int signalNumber);

private:
    void readSignals();

    QSocketNotifier* m_notifier = nullptr; // Qt child
};
