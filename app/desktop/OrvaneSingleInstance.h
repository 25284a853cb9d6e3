#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

// One running application per user: a later start hands its command-line arguments to the
// running one through a local socket in a private (0700) folder of the user's runtime
// folder, and the running one takes connections only from processes of the same user.
class OrvaneSingleInstance : public QObject
{
    Q_OBJECT

public:
    static inline const QString kDefaultName = QStringLiteral("org.orvane.Orvane");
    // Messages larger than this are dropped unread.
    static constexpr qint64 kMaximumMessageBytes = 1 << 20;

    explicit OrvaneSingleInstance(QString name = kDefaultName, QObject* parent = nullptr);
    ~OrvaneSingleInstance() override;

    // The socket's path: <runtime folder>/<name>/instance, the folder made private on the
    // way; empty when no private folder can be had. The runtime folder is XDG_RUNTIME_DIR
    // when that is a folder this user may write, else fallbackRuntimeFolder().
    QString socketPath() const;
    // A folder of this user's own (0700) in the temporary folder.
    static QString fallbackRuntimeFolder();

    // Gives the arguments to the running instance and waits for its receipt; false when no
    // instance runs (or it did not answer in time).
    bool sendToRunningInstance(const QStringList& arguments, int timeoutMs = 5000) const;
    // Becomes the running instance; false when another one is listening already or no
    // private folder can be had.
    bool listen();
    bool isListening() const;
    // Whether another process listens on the socket (it may be too busy to answer).
    bool anotherIsListening() const;

    // Message framing, shared by both ends: a 32-bit length and the list as a JSON array.
    static QByteArray encodeArguments(const QStringList& arguments);
    // The list once the buffer holds a whole message; sets complete. Gives none (and
    // leaves complete false) while bytes are missing; sets invalid for a bad message.
    static QStringList decodeArguments(const QByteArray& buffer, bool& complete, bool& invalid);

signals:
    void argumentsReceived(const QStringList& arguments);

private:
    void acceptConnection();
    static bool peerIsSameUser(const QLocalSocket& socket);

    const QString m_name;
    QLocalServer* m_server = nullptr; // owned by this object (Qt parent); GUI thread only
};
