/*
 * Maps typed names to user identifiers with a single catalog request, all or nothing: ok becomes
 * true only when each name has its identifier. An empty list succeeds without a request.
 */
#include "tree/nodes/OrvaneUserNameResolver.h"

#include "client/QelOrvaneRequest.h"
#include "platform/UserPrompt.h"
#include "services/OrvaneAccount.h"

namespace {
const QString kInvalidInput = QStringLiteral("Invalid Input");
} // namespace

bool OrvaneUserNameResolver::isValidUserIdentifier(const QString& name)
{
    for (const QChar character : name) {
        if (QStringLiteral(" ~,;:").contains(character)) return false;
    }
    return true;
}

OrvaneUserNameResolver::Resolution
OrvaneUserNameResolver::resolveDisplaynames(OrvaneAccount& account, const QStringList& names)
{
    Resolution resolution;
    if (names.isEmpty()) {
        resolution.ok = true;
        return resolution;
    }
    const std::shared_ptr<QelOrvaneRequest> request =
        account.updateUserCatalogForForDisplaynames(names, std::nullopt);
    const int status = request->responseStatusCode();
    if (request->error() || (status != 200 && status != 404)) return resolution;

    if (status == 404) {
        resolution.catalogMissing = true;
        for (const QString& name : names) {
            if (!isValidUserIdentifier(name)) {
                UserPrompt::alert(
                    kInvalidInput,
                    QStringLiteral("Users cannot contain ' ', '~', ',', ';' or ':'."));
                // Names before the refused one are already entered: "a", "b:c" leaves "a" in
                // identifiers. Callers must look at ok first.
                return resolution;
            }
            resolution.identifiers.insert(name, name);
        }
        resolution.ok = true;
        return resolution;
    }

    // A 200 reply without a catalog counts as an empty one, which makes every name unknown.
    const QMap<QString, QString> catalog =
        request->displaynameCatalog().value_or(QMap<QString, QString>{});
    QStringList unknown;
    // Goes through all names before telling the user, so that one alert covers them all.
    for (const QString& name : names) {
        const auto found = catalog.constFind(name);
        if (found == catalog.constEnd())
            unknown.append(name);
        else
            resolution.identifiers.insert(name, *found);
    }
    if (unknown.size() == 1) {
        UserPrompt::alert(QStringLiteral("Invalid User"),
                          QStringLiteral("User '%1' doesn't exist.").arg(unknown.first()));
        return resolution;
    }
    if (unknown.size() > 1) {
        // The separator closes and reopens the quotes: "x" and "y" give "Users 'x', 'y' don't
        // exist."
        UserPrompt::alert(
            QStringLiteral("Invalid Users"),
            QStringLiteral("Users '%1' don't exist.").arg(unknown.join(QStringLiteral("', '"))));
        return resolution;
    }
    resolution.ok = true;
    return resolution;
}
