/*
 * Checks the text that tells how much storage an account uses, with the quota added when its
 * policy holds a usable one. usage() builds an account record and sends it through the registered
 * transformer, as a caller that knows only the name would. The cases without any record go to the
 * class directly.
 */
#include <gtest/gtest.h>

#include <optional>

#include "client/QelOrvaneAccount.h"
#include "services/transformers/UsingSizeTransformer.h"
#include "services/transformers/ValueTransformerRegistry.h"
#include "support/QtPrinters.h"

namespace {

// The record travels inside the QVariant as a QelOrvaneAccountPtr, the type the transformer has to
// find there.
QVariant usage(quint64 bytesUsed, std::optional<QelOrvaneAccount::Dictionary> policy)
{
    const QelOrvaneAccountPtr record = QelOrvaneAccount::account();
    record->setBytesUsed(bytesUsed);
    record->setPolicy(policy);
    return ValueTransformerRegistry::valueTransformerForName("UsingSizeTransformer")
        ->transformedValue(QVariant::fromValue(record));
}

} // namespace

TEST(UsingSizeTransformerTest, ShowsTheQuotaOnlyWhenItIsAtLeastOneByte)
{
    // The quota is text: " 2000 " is read despite its spaces and shown as 2 KB. A quota that is
    // zero, negative, not a number or absent leaves the used size alone, as does a missing policy.
    const struct
    {
        std::optional<QelOrvaneAccount::Dictionary> policy;
        const char* expected;
    } cases[] = {
        {QelOrvaneAccount::Dictionary{{"quota", "5000000000"}}, "Using 1.5 MB of 5 GB"},
        {QelOrvaneAccount::Dictionary{{"quota", "1"}}, "Using 1.5 MB of 1 B"},
        {QelOrvaneAccount::Dictionary{{"quota", " 2000 "}}, "Using 1.5 MB of 2 KB"},
        {QelOrvaneAccount::Dictionary{{"quota", "0"}}, "Using 1.5 MB"},
        {QelOrvaneAccount::Dictionary{{"quota", "-5"}}, "Using 1.5 MB"},
        {QelOrvaneAccount::Dictionary{{"quota", "none"}}, "Using 1.5 MB"},
        {QelOrvaneAccount::Dictionary{{"quota", ""}}, "Using 1.5 MB"},
        {QelOrvaneAccount::Dictionary{{"versioning", "auto"}}, "Using 1.5 MB"},
        {QelOrvaneAccount::Dictionary{}, "Using 1.5 MB"},
        {std::nullopt, "Using 1.5 MB"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(usage(1500000, testCase.policy), QVariant(QString(testCase.expected)))
            << testCase.expected;
    }
    // With no record the used size is unknown and shown as a dash, not as 0 B; an invalid QVariant
    // and a null pointer give the same text.
    EXPECT_EQ(UsingSizeTransformer::instance().transformedValue(QVariant()),
              QVariant(QString("Using -")));
    EXPECT_EQ(UsingSizeTransformer::usingSize(nullptr), "Using -");
}
