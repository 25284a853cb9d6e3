#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <utility>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "client/QelOrvane.h"
#include "client/QelOrvaneDate.h"
#include "platform/http/HttpHeaders.h"
#include "support/QtPrinters.h"

// Shared by the account, container, catalog and sharing-accounts tests: settings of a
// logged-in account and replies set on a request without a service.
namespace listingtest {

inline const QString kStorage = QStringLiteral("https://storage.test/v1/user%40one");

inline std::shared_ptr<QelOrvane> settings()
{
    auto orvane = QelOrvane::orvane();
    orvane->setAuthURL(QStringLiteral("https://storage.test/v1"));
    orvane->setStorageURLPrefix(QStringLiteral("https://storage.test/v1"));
    orvane->setAuthUser(QStringLiteral("user@one"));
    orvane->setAuthToken(QStringLiteral("token-1"));
    orvane->setUserCatalogURL(QStringLiteral("https://storage.test/user_catalogs"));
    return orvane;
}

inline HttpHeaders headers(std::initializer_list<std::pair<const char*, const char*>> fields)
{
    HttpHeaders result;
    for (const auto& [name, value] : fields)
        result.append(QString::fromUtf8(name), QString::fromUtf8(value));
    return result;
}

inline QelOrvaneDate seconds(double value)
{
    return QelOrvaneDate::fromSecondsSinceEpoch(value);
}

inline std::optional<QString> header(const HttpHeaders& all, const char* name)
{
    return all.value(QString::fromUtf8(name));
}

// One row of a factory table: the request it builds from settings(), its method and what
// follows the storage URL.
template <typename RequestPtr> struct FactoryCase
{
    const char* label;
    std::function<RequestPtr(const QelOrvane&)> make;
    const char* method;
    const char* address;

    friend void PrintTo(const FactoryCase& row, std::ostream* out) { *out << row.label; }
};

template <typename RequestPtr> void expectFactoryCase(const FactoryCase<RequestPtr>& row)
{
    const auto orvane = settings();
    const auto request = row.make(*orvane);
    EXPECT_EQ(request->requestMethod(), QString::fromUtf8(row.method));
    EXPECT_EQ(request->url(), kStorage + QString::fromUtf8(row.address));
    EXPECT_EQ(header(request->requestHeaders(), "X-Auth-Token"), QStringLiteral("token-1"));
    EXPECT_FALSE(request->isFinished());
}

} // namespace listingtest
