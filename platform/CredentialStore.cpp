#include "platform/CredentialStore.h"

#include <condition_variable>
#include <memory>

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <qt6keychain/keychain.h>

#include "platform/HandOff.h"

namespace {

// Filled on the store's thread, read by the waiting caller.
struct PendingJob
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    QKeychain::Error error = QKeychain::OtherError;
    QString errorString;
    QString secret;
};

// The keychain library queues every job of the process through one object that stays on the
// thread of the first job, so all jobs run on one thread that lives as long as the process.
QObject* keyringContext()
{
    static QObject* context = [] {
        auto* thread = new QThread();
        thread->setObjectName(QStringLiteral("Keyring"));
        auto* object = new QObject();
        object->moveToThread(thread);
        thread->start();
        return object;
    }();
    return context;
}

} // namespace

CredentialStore& CredentialStore::shared()
{
    static CredentialStore store;
    return store;
}

CredentialStore::CredentialStore(const QString& serviceName)
    : m_serviceName(serviceName), m_timeout(std::chrono::seconds(60))
{
}

CredentialStore::~CredentialStore() = default;

QString CredentialStore::serviceName() const
{
    std::lock_guard lock(m_mutex);
    return m_serviceName;
}

void CredentialStore::setServiceName(const QString& name)
{
    std::lock_guard lock(m_mutex);
    m_serviceName = name;
}

std::chrono::milliseconds CredentialStore::timeout() const
{
    std::lock_guard lock(m_mutex);
    return m_timeout;
}

void CredentialStore::setTimeout(std::chrono::milliseconds timeout)
{
    std::lock_guard lock(m_mutex);
    m_timeout = timeout;
}

CredentialStore::Result CredentialStore::setSecret(const QString& key, const QString& secret)
{
    return run(
        [key, secret](const QString& service) -> QKeychain::Job* {
            auto* job = new QKeychain::WritePasswordJob(service);
            job->setTextData(secret);
            return job;
        },
        QStringLiteral("store"), key, secret);
}

CredentialStore::Result CredentialStore::secret(const QString& key)
{
    return run(
        [](const QString& service) -> QKeychain::Job* {
            return new QKeychain::ReadPasswordJob(service);
        },
        QStringLiteral("read"), key, QString());
}

CredentialStore::Result CredentialStore::removeSecret(const QString& key)
{
    return run(
        [](const QString& service) -> QKeychain::Job* {
            return new QKeychain::DeletePasswordJob(service);
        },
        QStringLiteral("remove"), key, QString());
}

CredentialStore::Result CredentialStore::run(const JobFactory& makeJob, const QString& action,
                                             const QString& key, const QString& secretToHide)
{
    const QString service = serviceName();
    const auto waitLimit = timeout();
    auto pending = std::make_shared<PendingJob>();

    // The job, its signals and the keyring's replies all stay on the store's thread, so the
    // caller needs no event loop of its own.
    QObject* context = keyringContext();
    QMetaObject::invokeMethod(
        context, HandOff::announced([context, makeJob, service, key, pending] {
            QKeychain::Job* job = makeJob(service);
            job->setParent(context);
            job->setKey(key);
            job->setInsecureFallback(false); // a secret never lands in a plain file
            job->setAutoDelete(true);
            QObject::connect(job, &QKeychain::Job::finished, [pending](QKeychain::Job* ended) {
                std::lock_guard lock(pending->mutex);
                pending->error = ended->error();
                pending->errorString = ended->errorString();
                if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(ended))
                    pending->secret = read->textData();
                pending->finished = true;
                pending->done.notify_all();
            });
            job->start();
        }),
        Qt::QueuedConnection);

    Result result;
    std::unique_lock lock(pending->mutex);
    if (!pending->done.wait_for(lock, waitLimit, [&] { return pending->finished; })) {
        result.description =
            QStringLiteral("The keyring did not answer in time to %1 the secret for \"%2\".")
                .arg(action, key);
        return result;
    }
    switch (pending->error) {
    case QKeychain::NoError:
        result.status = Status::Ok;
        result.secret = pending->secret;
        return result;
    case QKeychain::EntryNotFound:
        result.status = Status::NotFound;
        result.description = QStringLiteral("No secret is stored for \"%1\".").arg(key);
        return result;
    default:
        break;
    }
    QString reason = pending->errorString;
    // A backend message could echo what it was given; never let the secret out with it.
    if (!secretToHide.isEmpty() && reason.contains(secretToHide))
        reason.replace(secretToHide, QStringLiteral("(secret)"));
    result.description =
        QStringLiteral("Could not %1 the secret for \"%2\": %3")
            .arg(action, key, reason.isEmpty() ? QStringLiteral("unknown error") : reason);
    return result;
}
