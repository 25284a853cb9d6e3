#include "services/OrvaneAccount.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <QJsonArray>
#include <QJsonDocument>
#include <QtDebug>

#include "platform/CredentialStore.h"

// The data may be cut short or not even JSON, so it is searched as text: each record starts
// at its class tag and holds its keys sorted, as the archiver writes them.
namespace {

struct Literal
{
    qsizetype start = 0; // at the opening quote
    qsizetype end = 0;   // after the closing quote
    QString text;
};

// The JSON string literal at from (after blanks), when it is whole.
std::optional<Literal> literalAt(const QByteArray& data, qsizetype from)
{
    while (from < data.size() && QByteArrayView(" \t\r\n").contains(data[from]))
        ++from;
    if (from >= data.size() || data[from] != '"') return std::nullopt;
    qsizetype at = from + 1;
    while (at < data.size() && data[at] != '"')
        at += data[at] == '\\' ? 2 : 1;
    if (at >= data.size()) return std::nullopt;
    const QJsonDocument decoded =
        QJsonDocument::fromJson("[" + data.mid(from, at + 1 - from) + "]");
    if (!decoded.isArray() || !decoded.array().at(0).isString()) return std::nullopt;
    return Literal{from, at + 1, decoded.array().at(0).toString()};
}

// The value of the first "key": "..." in data[from, to).
std::optional<Literal> valueOf(const QByteArray& data, const QByteArray& key, qsizetype from,
                               qsizetype to)
{
    const QByteArray quoted = '"' + key + '"';
    for (qsizetype at = data.indexOf(quoted, from); at >= 0 && at < to;
         at = data.indexOf(quoted, at + 1)) {
        qsizetype colon = at + quoted.size();
        while (colon < to && QByteArrayView(" \t\r\n").contains(data[colon]))
            ++colon;
        if (colon >= to || data[colon] != ':') continue;
        const auto value = literalAt(data, colon + 1);
        if (value && value->end <= to) return value;
    }
    return std::nullopt;
}

// Whether the store holds token under name now, filing it there when it holds nothing.
bool inStore(const QString& name, const QString& token)
{
    CredentialStore& store = CredentialStore::shared();
    const CredentialStore::Result held = store.secret(name);
    if (held.status == CredentialStore::Status::Ok) return held.secret == token;
    if (held.status != CredentialStore::Status::NotFound) return false;
    const CredentialStore::Result filed = store.setSecret(name, token);
    if (filed.status != CredentialStore::Status::Ok)
        qWarning() << "cannot store the access token of" << name << ":" << filed.description;
    return filed.status == CredentialStore::Status::Ok;
}

} // namespace

QByteArray OrvaneAccount::unreadableDataWithoutStoredTokens(const QByteArray& data)
{
    const QByteArray classTag = QByteArrayLiteral("\"$class\"");
    std::vector<qsizetype> recordStarts;
    for (qsizetype at = data.indexOf(classTag); at >= 0; at = data.indexOf(classTag, at + 1))
        recordStarts.push_back(at);
    recordStarts.push_back(data.size());

    QByteArray kept = data;
    // From the last record back, so that earlier offsets stay right.
    for (std::size_t i = recordStarts.size() - 1; i-- > 0;) {
        const qsizetype from = recordStarts[i];
        const qsizetype to = recordStarts[i + 1];
        const auto token = valueOf(data, "authToken", from, to);
        const auto name = valueOf(data, "uniqueName", from, to);
        if (!token || token->text.isEmpty() || !name || name->text.isEmpty()) continue;
        if (inStore(name->text, token->text))
            kept.replace(token->start, token->end - token->start, QByteArrayLiteral("\"\""));
    }
    return kept;
}
