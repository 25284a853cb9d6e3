/*
 * Turns archive bytes into one account, giving null when decoding fails or the count is not one,
 * and wraps raw keys as a one-account archive.
 */
#include "AccountArchiveFixture.h"

#include "services/archive/KeyedArchive.h"

OrvaneAccountPtr AccountArchiveFixture::decodeOne(const QByteArray& data)
{
    const auto accounts = OrvaneAccount::accountsWithArchivedData(data);
    if (!accounts || accounts->size() != 1) return nullptr;
    return accounts->first();
}

QByteArray AccountArchiveFixture::archiveOfKeys(const KeyedArchiveValue::Dictionary& keys)
{
    return KeyedArchive::archivedData(KeyedArchiveValue::fromArray(
        {KeyedArchiveValue::fromObject(OrvaneAccount::kClassName, keys)}));
}
