/*
 * Checks the small value transformers, mostly through the registry, the way code that knows only a
 * name reaches them. named() does the lookup, and tables of input and expected output drive most
 * tests. Missing input gets special attention, since the transformers differ there: some pass it
 * on as invalid, others turn it into a definite value. The reverse direction is tested where a
 * transformer has one.
 */
#include <gtest/gtest.h>

#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include "services/transformers/AllowedToBoolTransformer.h"
#include "services/transformers/BytesExtendedSizeTransformer.h"
#include "services/transformers/BytesSizeTransformer.h"
#include "services/transformers/CountTransformer.h"
#include "services/transformers/DirPathFileURLTransformer.h"
#include "services/transformers/GroupMembersDictionaryTransformer.h"
#include "services/transformers/MetadataKeyTransformer.h"
#include "services/transformers/SharingAccountBoolTransformer.h"
#include "services/transformers/SharingUserPermissionTransformer.h"
#include "services/transformers/ValueTransformerRegistry.h"
#include "support/QtPrinters.h"

namespace {

// Looks a transformer up and records a failure when there is none. ASSERT_NE cannot be used here,
// as it returns without a value, so an unknown name yields the fallback and the test runs on
// without a null dereference.
const ValueTransformer& named(const char* name)
{
    const ValueTransformer* transformer =
        ValueTransformerRegistry::valueTransformerForName(QString::fromLatin1(name));
    EXPECT_NE(transformer, nullptr) << name;
    // Static, because the returned reference has to outlive this call.
    static const CountTransformer fallback;
    return transformer ? *transformer : fallback;
}

// A byte count with the texts expected from the short and the extended transformer.
struct SizeCase
{
    quint64 bytes;
    const char* shortForm;
    const char* extendedForm;
};

} // namespace

TEST(BytesSizeTransformerTest, RoundsFractionsUpInUnitsOfAThousand)
{
    // KB are whole numbers, MB and GB have one decimal, and any remainder rounds up. So 1,001
    // bytes are 1.001 KB and show as 2 KB, and 1,234,567 bytes are 12.3 tenths of a megabyte,
    // which become 13 and show as 1.3 MB. A decimal of zero is dropped: 1,999,999,999 bytes round
    // to 20 tenths and show as 2 GB. 999,900,001 bytes round past 999.9 MB and carry into 1 GB. GB
    // is the largest unit, hence 10000 GB.
    const SizeCase cases[] = {
        {0, "0 B", "0 bytes"},
        {999, "999 B", "999 bytes"},
        {1000, "1 KB", "1 KB (1,000 bytes)"},
        {1001, "2 KB", "2 KB (1,001 bytes)"},
        {999000, "999 KB", "999 KB (999,000 bytes)"},
        // Above 999 KB the tenth rounds up to ten and carries into the whole megabyte.
        {999001, "1 MB", "1 MB (999,001 bytes)"},
        {1000000, "1 MB", "1 MB (1,000,000 bytes)"},
        {1000001, "1.1 MB", "1.1 MB (1,000,001 bytes)"},
        {1234567, "1.3 MB", "1.3 MB (1,234,567 bytes)"},
        {1500000, "1.5 MB", "1.5 MB (1,500,000 bytes)"},
        {999900000, "999.9 MB", "999.9 MB (999,900,000 bytes)"},
        {999900001, "1 GB", "1 GB (999,900,001 bytes)"},
        {1000000000, "1 GB", "1 GB (1,000,000,000 bytes)"},
        {1234567890, "1.3 GB", "1.3 GB (1,234,567,890 bytes)"},
        {1999999999, "2 GB", "2 GB (1,999,999,999 bytes)"},
        {10000000000000ULL, "10000 GB", "10000 GB (10,000,000,000,000 bytes)"},
        // Exact even where a double would lose the last digits.
        {18446744073709551615ULL, "18446744073.8 GB",
         "18446744073.8 GB (18,446,744,073,709,551,615 bytes)"},
    };
    const ValueTransformer& shortTransformer = named("BytesSizeTransformer");
    const ValueTransformer& extendedTransformer = named("BytesExtendedSizeTransformer");
    for (const SizeCase& sizeCase : cases) {
        const QVariant bytes = QVariant::fromValue(sizeCase.bytes);
        EXPECT_EQ(shortTransformer.transformedValue(bytes).toString(),
                  QString::fromLatin1(sizeCase.shortForm))
            << sizeCase.bytes;
        // The extended form adds the exact count in brackets from 1,000 bytes on; below that it
        // gives only the count, with the unit spelled out.
        EXPECT_EQ(extendedTransformer.transformedValue(bytes).toString(),
                  QString::fromLatin1(sizeCase.extendedForm))
            << sizeCase.bytes;
    }
}

TEST(BytesSizeTransformerTest, TakesAnyNumberTypeAndGivesNoneForNone)
{
    const ValueTransformer& transformer = BytesSizeTransformer::instance();
    // An int and a double must give the same text as the quint64 values of the table above.
    EXPECT_EQ(transformer.transformedValue(QVariant(1500000)).toString(), "1.5 MB");
    EXPECT_EQ(transformer.transformedValue(QVariant(1500000.0)).toString(), "1.5 MB");
    EXPECT_FALSE(transformer.transformedValue(QVariant()).isValid());
    EXPECT_FALSE(BytesExtendedSizeTransformer::instance().transformedValue(QVariant()).isValid());
}

TEST(ValueTransformerRegistryTest, FindsEveryTransformerByItsClassName)
{
    // A transformer missing from the registry is found only at run time, as a null lookup, so a
    // new one belongs in this list too.
    const char* names[] = {
        "AllowedToBoolTransformer",      "BytesExtendedSizeTransformer",
        "BytesSizeTransformer",          "CountTransformer",
        "DirPathFileURLTransformer",     "GroupMembersDictionaryTransformer",
        "LastCompletedSyncTransformer",  "LastModifiedDateTransformer",
        "MetadataKeyTransformer",        "PublicURLTransformer",
        "SharingAccountBoolTransformer", "SharingUserPermissionTransformer",
        "UsingSizeTransformer",
    };
    for (const char* name : names)
        EXPECT_NE(ValueTransformerRegistry::valueTransformerForName(QString::fromLatin1(name)),
                  nullptr)
            << name;
    EXPECT_EQ(ValueTransformerRegistry::valueTransformerForName("NoSuchTransformer"), nullptr);
    // Compares addresses: the registry hands out the shared instance itself, not another object of
    // the same class.
    EXPECT_EQ(&named("CountTransformer"), &CountTransformer::instance());
}

TEST(ValueTransformerTest, TextAndBooleanTransformers)
{
    struct Case
    {
        const char* transformer;
        QVariant value;
        QVariant expected;
    };
    // An invalid QVariant, used below as the missing value.
    const QVariant none;
    // A missing value has a different meaning for each transformer: it stays missing for the
    // metadata key and the count, gives true for the two boolean ones, and reads as "Read Only"
    // for the permission. The largest quint64 checks that a count does not pass through a signed
    // or floating type on its way to text.
    const Case cases[] = {
        {"MetadataKeyTransformer", QString("Content-Type-X"), QString("content_type_x")},
        {"MetadataKeyTransformer", QString("already_fine"), QString("already_fine")},
        {"MetadataKeyTransformer", none, none},
        {"CountTransformer", QVariant(42), QString("42")},
        {"CountTransformer", QVariant::fromValue<quint64>(18446744073709551615ULL),
         QString("18446744073709551615")},
        {"CountTransformer", none, none},
        {"AllowedToBoolTransformer", none, true},
        {"AllowedToBoolTransformer", QString("write"), true},
        {"AllowedToBoolTransformer", QString("read"), false},
        {"AllowedToBoolTransformer", QString(""), false},
        {"SharingAccountBoolTransformer", none, true},
        {"SharingAccountBoolTransformer", QString(""), false},
        {"SharingAccountBoolTransformer", QString("someone"), false},
        {"SharingUserPermissionTransformer", QString("write"), QString("Read/Write")},
        {"SharingUserPermissionTransformer", QString("read"), QString("Read Only")},
        {"SharingUserPermissionTransformer", none, QString("Read Only")},
    };
    for (const Case& testCase : cases) {
        const QVariant result = named(testCase.transformer).transformedValue(testCase.value);
        EXPECT_EQ(result, testCase.expected)
            << testCase.transformer << " of " << testCase.value.toString().toStdString();
    }
}

TEST(ValueTransformerTest, ReverseTransformations)
{
    const ValueTransformer& permission = named("SharingUserPermissionTransformer");
    EXPECT_TRUE(permission.allowsReverseTransformation());
    EXPECT_EQ(permission.reverseTransformedValue(QString("Read/Write")), QString("write"));
    EXPECT_EQ(permission.reverseTransformedValue(QString("Read Only")), QString("read"));
    // A missing title falls back to "read", the lesser of the two permissions.
    EXPECT_EQ(permission.reverseTransformedValue(QVariant()), QString("read"));

    // The reverse of a metadata key is the value as it is, not an undoing of the forward.
    const ValueTransformer& metadataKey = named("MetadataKeyTransformer");
    EXPECT_EQ(metadataKey.reverseTransformedValue(QString("Content-Type")),
              QString("Content-Type"));

    // Rounding loses the exact byte count, so the size text cannot be turned back.
    EXPECT_FALSE(named("BytesSizeTransformer").allowsReverseTransformation());
}

// The names become the keys of a map whose values are empty texts; the reverse reads the keys back
// into a list.
TEST(ValueTransformerTest, GroupMembersSkipEmptyNamesAndComeBackInAnyOrder)
{
    const ValueTransformer& members = named("GroupMembersDictionaryTransformer");
    const QVariantMap dictionary =
        members.transformedValue(QStringList{"ann", "", "bob", "cy"}).toMap();
    EXPECT_EQ(dictionary,
              (QVariantMap{{"ann", QString("")}, {"bob", QString("")}, {"cy", QString("")}}));

    const QStringList back = members.reverseTransformedValue(dictionary).toStringList();
    // Compared as sets, since the order of the list is not promised. A set would hide a name
    // returned twice, so the size is checked as well.
    EXPECT_EQ(QSet<QString>(back.begin(), back.end()), (QSet<QString>{"ann", "bob", "cy"}));
    EXPECT_EQ(back.size(), 3);

    // Missing input gives an empty map or list here, not an invalid value.
    EXPECT_EQ(members.transformedValue(QVariant()), QVariant(QVariantMap()));
    EXPECT_EQ(members.reverseTransformedValue(QVariant()), QVariant(QStringList()));
}

TEST(ValueTransformerTest, FolderPathAndFileUrl)
{
    const ValueTransformer& folder = named("DirPathFileURLTransformer");
    const QUrl url = folder.transformedValue(QString("/home/me/My Files")).toUrl();
    // The space is percent-encoded in the URL and has to come back as a plain space in the path.
    EXPECT_EQ(url, QUrl("file:///home/me/My%20Files"));
    EXPECT_EQ(folder.reverseTransformedValue(url), QString("/home/me/My Files"));
    EXPECT_FALSE(folder.transformedValue(QVariant()).isValid());
}
