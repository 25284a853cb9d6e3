#pragma once

#include <chrono>
#include <functional>
#include <mutex>

#include <QString>

namespace QKeychain {
class Job;
}

// Secrets (access tokens) in the desktop's Secret Service, never in plain text. The calls
// are synchronous: the job runs on the keyring thread and the caller waits,
// without a nested event loop (so the GUI thread may call them; it is held up meanwhile,
// at most timeout()).
class CredentialStore
{
public:
    enum class Status
    {
        Ok,
        NotFound,
        Failed,
    };
    struct Result
    {
        Status status = Status::Failed;
        QString secret;      // set when reading succeeded
        QString description; // why it failed; never contains the secret
    };

    static CredentialStore& shared();

    // Files secrets under serviceName ("Orvane" by default).
    explicit CredentialStore(const QString& serviceName = QStringLiteral("Orvane"));
    ~CredentialStore();

    CredentialStore(const CredentialStore&) = delete;
    CredentialStore& operator=(const CredentialStore&) = delete;

    Result setSecret(const QString& key, const QString& secret);
    Result secret(const QString& key);
    Result removeSecret(const QString& key);

    // The keyring service name under which secrets are filed.
    QString serviceName() const;
    void setServiceName(const QString& name);

    // How long a call waits for the keyring before it reports a failure.
    std::chrono::milliseconds timeout() const;
    void setTimeout(std::chrono::milliseconds timeout);

private:
    using JobFactory = std::function<QKeychain::Job*(const QString& service)>;
    Result run(const JobFactory& makeJob, const QString& action, const QString& key,
               const QString& secretToHide);

    mutable std::mutex m_mutex;
    QString m_serviceName;               // guarded by m_mutex
    std::chrono::milliseconds m_timeout; // guarded by m_mutex
};
