/*
 * Makes a user's first start the server and later starts its clients. Both ends derive the same
 * path from socketPath(). The client sends one length-prefixed JSON message and waits for a
 * one-byte receipt; the server checks the peer's user, gathers bytes until decodeArguments()
 * reports a whole message, answers and emits argumentsReceived(). listen() probes the socket
 * before removing its file, so that a live instance keeps its own.
 */
#include "app/desktop/OrvaneSingleInstance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

namespace {

constexpr char kReceipt = '\x01';
// Counted from acceptance and not renewed by later bytes: a message must be whole within 5
// seconds.
constexpr int kReadTimeoutMs = 5000;

// The folder must be ours alone: made 0700, and refused when it is a link, another user's,
// or open to others and cannot be closed.
bool makePrivateFolder(const QByteArray& path)
{
    // A folder that exists already is let through here and judged by the checks below.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info
    {
    };
    // lstat() looks at the name itself, so a link fails the directory test even when it leads to a
    // folder of this user.
    if (::lstat(path.constData(), &info) != 0) return false;
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return false;
    // Mode 0755 leaves 055 under the mask, so the folder is closed by chmod; 0700 leaves 0 and
    // stays as it is.
    if ((info.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0) return false;
    return true;
}

bool isUsableRuntimeFolder(const QString& path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) return false;
    const QByteArray encoded = QFile::encodeName(path);
    struct stat info
    {
    };
    // Creating an entry in a folder takes both write and search permission.
    return ::stat(encoded.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           ::access(encoded.constData(), W_OK | X_OK) == 0;
}

} // namespace

QString OrvaneSingleInstance::fallbackRuntimeFolder()
{
    return QDir::tempPath() + QStringLiteral("/orvane-runtime-") + QString::number(::getuid());
}

OrvaneSingleInstance::OrvaneSingleInstance(QString name, QObject* parent)
    : QObject(parent), m_name(std::move(name))
{
}

OrvaneSingleInstance::~OrvaneSingleInstance() = default;

QString OrvaneSingleInstance::socketPath() const
{
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!isUsableRuntimeFolder(runtime)) {
        // Unset, a file or not writable (a plain X session, su, some containers): a folder
        // of this user's own in the temporary folder stands in.
        runtime = fallbackRuntimeFolder();
        if (!makePrivateFolder(QFile::encodeName(runtime))) return {};
    }
    const QString folder = runtime + QLatin1Char('/') + m_name;
    // Needed under XDG_RUNTIME_DIR too, whose owner and mode for others were not examined.
    if (!makePrivateFolder(QFile::encodeName(folder))) return {};
    return folder + QStringLiteral("/instance");
}

QByteArray OrvaneSingleInstance::encodeArguments(const QStringList& arguments)
{
    const QByteArray payload =
        QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact);
    QByteArray message;
    QDataStream stream(&message, QIODevice::WriteOnly);
    // QDataStream writes the length big-endian. For the list ["a"] the payload is 5 bytes, so the
    // message is 00 00 00 05 and the payload, 9 bytes in all.
    stream << quint32(payload.size());
    message.append(payload);
    return message;
}

QStringList OrvaneSingleInstance::decodeArguments(const QByteArray& buffer, bool& complete,
                                                  bool& invalid)
{
    complete = false;
    invalid = false;
    if (buffer.size() < 4) return {};
    quint32 length = 0;
    {
        QDataStream stream(buffer.left(4));
        stream >> length;
    }
    // The limit is applied as soon as the four length bytes are there, before the payload is
    // awaited. With a length of 5, a buffer of 9 bytes is whole, one of 7 still waits and one of
    // 10 is invalid, since a connection carries a single message.
    if (length > kMaximumMessageBytes || buffer.size() > qint64(length) + 4) {
        invalid = true;
        return {};
    }
    if (buffer.size() < qint64(length) + 4) return {};
    // JSON rather than a serialised list: its counts cannot ask for more memory than the
    // message itself holds.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(buffer.mid(4), &error);
    // A length of 0 is refused here, as empty text is not JSON; an empty list travels as "[]".
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        invalid = true;
        return {};
    }
    QStringList arguments;
    for (const QJsonValue& value : document.array()) {
        if (!value.isString()) {
            invalid = true;
            return {};
        }
        arguments.append(value.toString());
    }
    complete = true;
    return arguments;
}

bool OrvaneSingleInstance::sendToRunningInstance(const QStringList& arguments, int timeoutMs) const
{
    const QString path = socketPath();
    if (path.isEmpty()) return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    // timeoutMs applies to each wait separately, so the whole call can take several times as long.
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(encodeArguments(arguments));
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    while (socket.bytesAvailable() < 1)
        if (!socket.waitForReadyRead(timeoutMs)) return false;
    return socket.read(1) == QByteArray(1, kReceipt);
}

bool OrvaneSingleInstance::listen()
{
    if (isListening()) return true;
    const QString path = socketPath();
    if (path.isEmpty()) return false;
    // Only a socket file nobody listens on (left from a run that ended abruptly) is
    // replaced; a running instance that is busy still accepts the connection.
    if (anotherIsListening()) return false;
    // removeServer() deletes the file even while a server is using it, hence the probe before it.
    QLocalServer::removeServer(path);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        delete server;
        return false;
    }
    // Set only after listen() has succeeded, so a failed attempt leaves nothing behind and can be
    // repeated.
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &OrvaneSingleInstance::acceptConnection);
    return true;
}

bool OrvaneSingleInstance::anotherIsListening() const
{
    if (isListening()) return false;
    const QString path = socketPath();
    if (path.isEmpty()) return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    return socket.waitForConnected(1000);
}

bool OrvaneSingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

bool OrvaneSingleInstance::peerIsSameUser(const QLocalSocket& socket)
{
    struct ucred credentials
    {
    };
    socklen_t length = sizeof credentials;
    const auto descriptor = static_cast<int>(socket.socketDescriptor());
    // The kernel supplies the user the peer had when it connected; a failed query counts as
    // another user.
    if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    return credentials.uid == ::getuid();
}

void OrvaneSingleInstance::acceptConnection()
{
    // Several connections can be waiting by the time this slot runs.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(*socket)) {
            socket->abort();
            continue;
        }
        // A client that sends nothing is not kept waiting for ever.
        QTimer::singleShot(kReadTimeoutMs, socket, [socket] { socket->abort(); });
        // Held by the lambda, the buffer lives as long as the connection and joins a message that
        // arrives in pieces.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            bool complete = false;
            bool invalid = false;
            const QStringList arguments = decodeArguments(*buffer, complete, invalid);
            if (invalid) {
                socket->abort();
                return;
            }
            if (!complete) return;
            // The receipt goes out before the signal, so the sender does not wait while the
            // arguments are acted on; it confirms their arrival, not the outcome.
            socket->write(QByteArray(1, kReceipt));
            socket->flush();
            socket->disconnectFromServer();
            emit argumentsReceived(arguments);
        });
    }
}
