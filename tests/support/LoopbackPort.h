#pragma once

#include <QString>

// A loopback port reserved for as long as it lives. Refusing: bound but not listening, so
// connections are refused. Silent: listening, so connections are accepted into its backlog
// and never answered.
class LoopbackPort
{
public:
    enum Mode
    {
        Refusing,
        Silent,
    };
    explicit LoopbackPort(Mode mode);
    ~LoopbackPort();
    LoopbackPort(const LoopbackPort&) = delete;
    LoopbackPort& operator=(const LoopbackPort&) = delete;

    QString url(const QString& path) const;
    int socket() const { return m_socket; }

private:
    int m_socket = -1;
    int m_port = 0;
};
