#pragma once

#include <QString>

// Secrets (access tokens) in the desktop's Secret Service, never in plain text. The calls
// are synchronous: the job runs on a worker thread of the store and the caller waits,
// without a nested event loop (so the GUI thread may call them; it is held up meanwhile).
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

    Result setSecret(const QString& key, const QString& secret);
    Result secret(const QString& key);
    Result removeSecret(const QString& key);

    // The keyring service name under which secrets are filed.
    QString serviceName() const;
    void setServiceName(const QString& name);
};
