#include "services/OrvaneUtilities.h"

#include <QSet>
#include <QStringList>

#include "platform/UserPrompt.h"
#include "client/QelOrvaneContainerRequest.h"

namespace {

constexpr int kOkStatus = 200;
constexpr int kNoContentStatus = 204;
constexpr int kNotFoundStatus = 404;

QelOrvaneObjectRequestPtr finishedMetadataRequest(const QelOrvane& orvane,
                                                  const QString& containerName,
                                                  const QString& objectName,
                                                  const std::optional<QString>& sharingAccount)
{
    const auto request =
        QelOrvaneObjectRequest::objectMetadataRequestWithOrvane(orvane, containerName, objectName);
    if (sharingAccount) request->setRequestUserFromDefaultTo(*sharingAccount, orvane);
    OrvaneUtilities::startAndWaitForRequest(request);
    return request;
}

QString replaceQuestionText(bool isDirectory, const QString& objectName,
                            const QString& containerName,
                            const std::optional<QString>& sharingAccount)
{
    // One multi-argument arg(), so that a "%1" inside a name is never substituted again.
    if (sharingAccount) {
        const QString format =
            isDirectory ? QStringLiteral("A directory with path '%1' in the container '%2' of "
                                         "user '%3' already exists, do you want to replace it?")
                        : QStringLiteral("An object with path '%1' in the container '%2' of user "
                                         "'%3' already exists, do you want to replace it?");
        return format.arg(objectName, containerName, *sharingAccount);
    }
    const QString format = isDirectory ? QStringLiteral("A directory with path '%1' in the "
                                                        "container '%2' already exists, do you "
                                                        "want to replace it?")
                                       : QStringLiteral("An object with path '%1' in the "
                                                        "container '%2' already exists, do you "
                                                        "want to replace it?");
    return format.arg(objectName, containerName);
}

// The platform's rule: a trailing "/" is no component, and a name without "/" has the empty
// parent. A leading "/" alone is no parent either, since listing prefixes never start with it.
QString parentPath(const QString& base)
{
    QString path = base;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QString() : path.left(slash);
}

// The names at the parent's level: objects by their full names, pseudo-directories without
// their "/"; none when the listing failed.
std::optional<QSet<QString>> takenNamesBelow(const QelOrvane& orvane, const QString& containerName,
                                             const QString& parent)
{
    const auto entries = OrvaneUtilities::objectsWithOrvane(orvane, containerName, parent,
                                                            QStringLiteral("/"), std::nullopt);
    if (!entries) return std::nullopt;
    QSet<QString> taken;
    for (const QelOrvaneObjectPtr& entry : *entries) {
        QString name = entry->name().value_or(QString());
        if (entry->subdir()) name.chop(1);
        taken.insert(name);
    }
    return taken;
}

struct SplitName
{
    QString base;
    QString ending;
};

// The extension comes from the last path component only, and a leading dot starts no
// extension: a dot in a folder name would otherwise move the parent to another level, where
// the taken name is never seen.
SplitName splitObjectName(const QString& name)
{
    const qsizetype lastSlash = name.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > lastSlash + 1) return {name.left(dot), name.mid(dot)};
    if (name.endsWith(QLatin1Char('/'))) return {name.chopped(1), QStringLiteral("/")};
    return {name, QString()};
}

QString numbered(const QString& base, quint64 number, const QString& ending)
{
    return base + QLatin1Char(' ') + QString::number(number) + ending;
}

// Whether the listing below the pseudo-directory holds any entry; none (its alert queued)
// when the listing failed. A missing container holds nothing.
std::optional<bool> anythingBelow(const QelOrvane& orvane, const QString& containerName,
                                  const QString& objectName,
                                  const std::optional<QString>& sharingAccount)
{
    const auto request = QelOrvaneContainerRequest::listObjectsRequestWithOrvane(
        orvane, containerName, {.limit = 1, .prefix = OrvaneUtilities::subdirPrefix(objectName)});
    if (sharingAccount) request->setRequestUserFromDefaultTo(*sharingAccount, orvane);
    OrvaneUtilities::startAndWaitForRequest(request);
    if (request->error()) {
        OrvaneUtilities::httpRequestErrorAlertWithRequest(request);
        return std::nullopt;
    }
    const int status = request->responseStatusCode();
    if (status == kNoContentStatus || status == kNotFoundStatus) return false;
    if (status != kOkStatus) {
        OrvaneUtilities::unexpectedResponseStatusAlertWithRequest(request);
        return std::nullopt;
    }
    return !request->objects().isEmpty();
}

// The replace question for whatever stands at the name. With belowToo, a name no object has
// still stands for a folder when the listing below it holds anything.
bool proceedIfNameExists(const QelOrvane& orvane, const QString& containerName,
                         const QString& objectName, const std::optional<QString>& sharingAccount,
                         bool belowToo)
{
    const auto request = finishedMetadataRequest(orvane, containerName, objectName, sharingAccount);
    if (request->error()) {
        OrvaneUtilities::httpRequestErrorAlertWithRequest(request);
        return false;
    }
    const int status = request->responseStatusCode();
    if (status != kNotFoundStatus && status != kOkStatus) {
        // Only a clear "not found" frees the name; anything else must not lead to an
        // overwrite nobody was asked about.
        OrvaneUtilities::unexpectedResponseStatusAlertWithRequest(request);
        return false;
    }
    bool isDirectory =
        status == kOkStatus && OrvaneUtilities::isContentTypeDirectory(request->contentType());
    if (status == kNotFoundStatus) {
        if (!belowToo) return true;
        const std::optional<bool> held =
            anythingBelow(orvane, containerName, objectName, sharingAccount);
        if (!held) return false;
        if (!*held) return true;
        isDirectory = true;
    }
    const QString title =
        isDirectory ? QStringLiteral("Directory Exists") : QStringLiteral("Object Exists");
    const int answer = UserPrompt::question(
        title, replaceQuestionText(isDirectory, objectName, containerName, sharingAccount),
        {QStringLiteral("OK"), QStringLiteral("Cancel")});
    return answer == 0;
}

} // namespace

bool OrvaneUtilities::objectExistsAtOrvane(const QelOrvane& orvane, const QString& containerName,
                                           const QString& objectName,
                                           std::optional<HttpError>* error, bool* isDirectory,
                                           const std::optional<QString>& sharingAccount,
                                           int* statusCode)
{
    const auto request = finishedMetadataRequest(orvane, containerName, objectName, sharingAccount);
    if (statusCode) *statusCode = request->responseStatusCode();
    if (error) *error = request->error();
    if (request->error()) {
        httpRequestErrorAlertWithRequest(request);
        return false;
    }
    if (request->responseStatusCode() != kOkStatus) return false;
    if (isDirectory) *isDirectory = isContentTypeDirectory(request->contentType());
    return true;
}

bool OrvaneUtilities::proceedIfObjectExistsAtOrvane(const QelOrvane& orvane,
                                                    const QString& containerName,
                                                    const QString& objectName,
                                                    const std::optional<QString>& sharingAccount)
{
    return proceedIfNameExists(orvane, containerName, objectName, sharingAccount, false);
}

bool OrvaneUtilities::proceedIfSubdirExistsAtOrvane(const QelOrvane& orvane,
                                                    const QString& containerName,
                                                    const QString& objectName,
                                                    const std::optional<QString>& sharingAccount)
{
    return proceedIfNameExists(orvane, containerName, objectName, sharingAccount, true);
}

std::optional<QList<QelOrvaneObjectPtr>>
OrvaneUtilities::objectsWithOrvane(const QelOrvane& orvane, const QString& containerName,
                                   const std::optional<QString>& objectNamePrefix,
                                   const std::optional<QString>& delimiter,
                                   const std::optional<QString>& sharingAccount)
{
    QList<QelOrvaneObjectPtr> result;
    std::optional<QString> marker;
    for (;;) {
        const auto request = QelOrvaneContainerRequest::listObjectsRequestWithOrvane(
            orvane, containerName,
            {.marker = marker, .prefix = objectNamePrefix, .delimiter = delimiter});
        if (sharingAccount) request->setRequestUserFromDefaultTo(*sharingAccount, orvane);
        startAndWaitForRequest(request);
        if (request->error()) {
            httpRequestErrorAlertWithRequest(request);
            return std::nullopt;
        }
        const int status = request->responseStatusCode();
        if (status == kNotFoundStatus) break; // a missing container holds nothing
        if (status != kOkStatus) {
            // An error page is no listing; reading it as an empty one would make taken names
            // look free.
            unexpectedResponseStatusAlertWithRequest(request);
            return std::nullopt;
        }
        const QList<QelOrvaneObjectPtr>& page = request->objects();
        if (!request->replyParsedCompletely()) {
            // A cut page would end the paging early and hide the names after the cut.
            unexpectedResponseStatusAlertWithRequest(request);
            return std::nullopt;
        }
        result.append(page);
        if (page.isEmpty()) break;
        // A short page ends the listing only when it holds the whole container (its count
        // reached): a server whose pages are smaller than ours would otherwise hide the
        // names after them. Anything else pages on until a page comes back empty.
        if (page.size() < kListingPageSize) {
            const std::optional<QString> countText =
                request->responseHeader(QStringLiteral("X-Container-Object-Count"));
            bool countKnown = false;
            const qint64 count = countText ? countText->trimmed().toLongLong(&countKnown) : 0;
            if (!objectNamePrefix && !delimiter && countKnown && result.size() >= count) break;
        }
        const std::optional<QString> last = page.last()->name();
        // The service sorts by the names' UTF-8 bytes and starts after the marker, so a last
        // name that does not lie beyond it would page in a circle. Stopping there would pass
        // a truncated list for a whole one, and taken names would look free.
        if (!last || (marker && last->toUtf8() <= marker->toUtf8())) {
            unexpectedResponseStatusAlertWithRequest(request);
            return std::nullopt;
        }
        marker = last;
    }
    return result;
}

QString OrvaneUtilities::subdirPrefix(const QString& objectName)
{
    return objectName.endsWith(QLatin1Char('/')) ? objectName : objectName + QLatin1Char('/');
}

std::optional<QList<QelOrvaneObjectPtr>> OrvaneUtilities::objectsForSubdirWithOrvane(
    const QelOrvane& orvane, const QString& containerName, const QString& objectName,
    const std::optional<QString>& delimiter, const std::optional<QString>& sharingAccount)
{
    return objectsWithOrvane(orvane, containerName, subdirPrefix(objectName), delimiter,
                             sharingAccount);
}

std::optional<QString> OrvaneUtilities::safeObjectNameForOrvane(const QelOrvane& orvane,
                                                                const QString& containerName,
                                                                const QString& objectName,
                                                                const QSet<QString>& alsoTaken)
{
    const SplitName split = splitObjectName(objectName);
    auto taken = takenNamesBelow(orvane, containerName, parentPath(split.base));
    if (!taken) return std::nullopt;
    taken->unite(alsoTaken);
    if (!taken->contains(objectName)) return objectName;
    for (quint64 number = 2;; ++number) {
        const QString candidate = numbered(split.base, number, split.ending);
        if (!taken->contains(candidate)) return candidate;
    }
}

std::optional<QString> OrvaneUtilities::safeSubdirNameForOrvane(const QelOrvane& orvane,
                                                                const QString& containerName,
                                                                const QString& subdirName,
                                                                const QSet<QString>& alsoTaken)
{
    const bool hasSlash = subdirName.endsWith(QLatin1Char('/'));
    const QString base = hasSlash ? subdirName.chopped(1) : subdirName;
    const QString ending = hasSlash ? QStringLiteral("/") : QString();
    auto taken = takenNamesBelow(orvane, containerName, parentPath(base));
    if (!taken) return std::nullopt;
    taken->unite(alsoTaken);
    if (!taken->contains(base)) return subdirName;
    for (quint64 number = 2;; ++number) {
        const QString candidate = numbered(base, number, QString());
        if (!taken->contains(candidate)) return candidate + ending;
    }
}
