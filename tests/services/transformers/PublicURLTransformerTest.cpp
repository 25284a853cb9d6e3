/*
 * Looks the transformer up by name and checks that it joins a path to the public URL prefix of
 * whichever account is current, or gives an invalid value. The account reaches it through the
 * global OrvaneAppDelegateServices instance, so each test points that at a local object and sets
 * it back to null before the object goes out of scope. The joining rules are also tested alone,
 * through linkFor().
 */
#include <gtest/gtest.h>

#include "services/OrvaneAccount.h"
#include "services/OrvaneAppDelegateServices.h"
#include "services/transformers/PublicURLTransformer.h"
#include "services/transformers/ValueTransformer.h"
#include "services/transformers/ValueTransformerRegistry.h"
#include "support/QtPrinters.h"

namespace {

class CurrentAccountServices : public OrvaneAppDelegateServices
{
public:
    double activityFacilityTimeInterval() const override { return 0.05; }
    // Reads the field at each call, so a test switches accounts by assigning the field, with no
    // new setInstance().
    std::shared_ptr<OrvaneAccount> currentOrvaneAccount() const override { return account; }

    // Null until a test assigns it, which is the case of no current account.
    std::shared_ptr<OrvaneAccount> account;
};

} // namespace

TEST(PublicURLTransformerTest, PrefixesThePathWithTheCurrentAccountsPublicURL)
{
    const ValueTransformer* transformer =
        ValueTransformerRegistry::valueTransformerForName("PublicURLTransformer");
    ASSERT_NE(transformer, nullptr);
    const QVariant path = QString("/public/abc123");

    // Has to come before setInstance() below, and relies on earlier tests having left the instance
    // null.
    EXPECT_FALSE(transformer->transformedValue(path).isValid()) << "no application delegate";

    CurrentAccountServices services;
    OrvaneAppDelegateServices::setInstance(&services);
    EXPECT_FALSE(transformer->transformedValue(path).isValid()) << "no current account";

    services.account = OrvaneAccount::orvaneAccount();
    services.account->setPublicURLPrefix(QString("https://files.example"));
    EXPECT_EQ(transformer->transformedValue(path),
              QVariant(QString("https://files.example/public/abc123")));
    EXPECT_FALSE(transformer->transformedValue(QVariant()).isValid());

    // Read anew at each call: another current account gives another link.
    services.account = OrvaneAccount::orvaneAccount();
    services.account->setPublicURLPrefix(QString("https://other.example"));
    EXPECT_EQ(transformer->transformedValue(path),
              QVariant(QString("https://other.example/public/abc123")));
    OrvaneAppDelegateServices::setInstance(nullptr);
}

TEST(PublicURLTransformerTest, GivesNoLinkThatNamesAnotherHost)
{
    struct Case
    {
        const char* prefix;
        const char* path;
        const char* link; // empty: none
    };
    // A path that does not start with a slash can run on into the host or port: ".evil.example/x"
    // would give the host files.example.evil.example, "@evil.example/x" would turn files.example
    // into a user name, and "0/x" would make port 8080 into 80800. Once a slash has ended the
    // host, an @ is plain path text, so "/abc@x" is kept. The last two rows are refused for their
    // prefix: one has no scheme, the other has ftp.
    const Case cases[] = {
        {"https://files.example", "/public/abc", "https://files.example/public/abc"},
        {"https://files.example/pub", "/abc@x", "https://files.example/pub/abc@x"},
        {"http://127.0.0.1:8080", "/public/abc", "http://127.0.0.1:8080/public/abc"},
        {"https://FILES.example", "/a", "https://FILES.example/a"},
        {"https://files.example", "@evil.example/x", ""},
        {"https://files.example", ".evil.example/x", ""},
        {"https://files.example", ":8443/x", ""},
        {"http://127.0.0.1:8080", "0/x", ""},
        {"https://files.example", "\\@evil.example/x", ""},
        {"https://files.example", " /x", ""},
        {"files.example", "/x", ""},
        {"ftp://files.example", "/x", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.prefix) + " + " + c.path);
        EXPECT_EQ(PublicURLTransformer::linkFor(c.prefix, c.path), QString(c.link));
    }

    CurrentAccountServices services;
    OrvaneAppDelegateServices::setInstance(&services);
    services.account = OrvaneAccount::orvaneAccount();
    services.account->setPublicURLPrefix(QString("https://files.example"));
    const ValueTransformer* transformer =
        ValueTransformerRegistry::valueTransformerForName("PublicURLTransformer");
    // The same refusal seen through the transformer: no link comes out as an invalid value.
    EXPECT_FALSE(transformer->transformedValue(QString("@evil.example/x")).isValid());
    OrvaneAppDelegateServices::setInstance(nullptr);
}
