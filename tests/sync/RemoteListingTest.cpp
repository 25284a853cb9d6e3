/*
 * Both tests fill an OrvaneRemoteListing with OrvaneRemoteObject records and compare what comes
 * back with the records put in. The first varies one aspect of a plain record at a time, such as
 * letter case, length or absence, and checks the fields through find and value. The second keeps
 * the fields plain and varies the names, checking iteration order, replacement, absent names and
 * lookups that carry a hint. Both squeeze the listing after the bulk insert, so the reads run on
 * its squeezed form.
 */
#include <gtest/gtest.h>

#include "support/QtPrinters.h"
#include "sync/OrvaneRemoteListing.h"

namespace {

// 64 lower-case hexadecimal digits, so that chopping or appending one character gives the nearest
// malformed length, 63 or 65.
const QString kTop =
    QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
const QString kTag = QStringLiteral("0123456789abcdef0123456789abcdef");

// The baseline that each case alters. Apart from the name, two results differ only by what the
// case changed, so a failure points at that field.
OrvaneRemoteObject objectNamed(const QString& name)
{
    OrvaneRemoteObject object;
    object.name = name;
    object.hash = kTag;
    object.objectHash = kTop;
    object.bytes = 5;
    object.version = QStringLiteral("7");
    object.contentType = QStringLiteral("text/plain");
    return object;
}

} // namespace

// Every field reads back as the server listed it, whether it is held as bytes, a number or
// its text, and a missing one stays missing.
TEST(RemoteListingTest, FieldsReadBackExactlyAsListed)
{
    struct Case
    {
        // Also used as the object's name, so it has to be unique in the list: a repeated text
        // would replace the earlier entry and the size check would fail.
        const char* what;
        std::function<void(OrvaneRemoteObject&)> change;
    };
    // The returned lambda holds its own copy of the text, because the argument is often a
    // temporary that is gone by the time the case runs.
    const auto top = [](const QString& text) {
        return [text](OrvaneRemoteObject& o) { o.objectHash = text; };
    };
    const auto tag = [](const QString& text) {
        return [text](OrvaneRemoteObject& o) { o.hash = text; };
    };
    const auto version = [](const QString& text) {
        return [text](OrvaneRemoteObject& o) { o.version = text; };
    };
    // Many entries sit just beside a form that could be stored compactly. "007" would come back as
    // "7" if only its number were kept, and 18446744073709551616 is 2^64, one more than an
    // unsigned 64-bit integer holds. The empty hash and the missing one are separate cases, since
    // an optional holding an empty string differs from no value.
    const std::vector<Case> cases = {
        {"lower-case digits", [](OrvaneRemoteObject&) {}},
        {"top hash upper case", top(kTop.toUpper())},
        {"top hash of both cases", top(kTop.left(32) + kTop.mid(32).toUpper())},
        {"top hash of digits only", top(QString(64, QLatin1Char('7')))},
        {"top hash one short", top(kTop.chopped(1))},
        {"top hash one long", top(kTop + QLatin1Char('0'))},
        {"top hash not hexadecimal", top(kTop.chopped(1) + QLatin1Char('g'))},
        {"top hash with a non-ASCII digit", top(kTop.chopped(1) + QChar(0x0663))},
        {"top hash empty", top(QString())},
        {"top hash missing", [](OrvaneRemoteObject& o) { o.objectHash.reset(); }},
        {"ETag upper case", tag(kTag.toUpper())},
        {"ETag of both cases", tag(QStringLiteral("A") + kTag.mid(1))},
        {"ETag quoted", tag(QLatin1Char('"') + kTag + QLatin1Char('"'))},
        {"ETag short", tag(QStringLiteral("abc"))},
        {"ETag missing", [](OrvaneRemoteObject& o) { o.hash.reset(); }},
        {"version zero", version(QStringLiteral("0"))},
        {"version with a leading zero", version(QStringLiteral("007"))},
        {"version negative", version(QStringLiteral("-1"))},
        {"version largest of 19 digits", version(QStringLiteral("9999999999999999999"))},
        {"version of 20 digits", version(QStringLiteral("18446744073709551616"))},
        {"version not a number", version(QStringLiteral("1.5"))},
        {"version empty", version(QString())},
        {"version missing", [](OrvaneRemoteObject& o) { o.version.reset(); }},
        {"a directory",
         [](OrvaneRemoteObject& o) {
             o.contentType = QStringLiteral("application/directory");
             o.objectHash.reset();
         }},
        {"a folder with parameters",
         [](OrvaneRemoteObject& o) {
             o.contentType = QStringLiteral("application/folder;charset=utf-8");
         }},
        {"no content type", [](OrvaneRemoteObject& o) { o.contentType.reset(); }},
        {"a permission", [](OrvaneRemoteObject& o) { o.allowedTo = QStringLiteral("write"); }},
        {"the largest size", [](OrvaneRemoteObject& o) { o.bytes = ~quint64(0); }},
    };
    OrvaneRemoteListing listing;
    std::vector<OrvaneRemoteObject> listed;
    for (const Case& c : cases) {
        OrvaneRemoteObject object = objectNamed(QString::fromLatin1(c.what));
        c.change(object);
        listing.insert(object);
        // This copy is the expected value, kept apart from the listing so that nothing the listing
        // does to its own storage can affect it.
        listed.push_back(object);
    }
    listing.squeeze();
    ASSERT_EQ(listing.size(), qsizetype(cases.size()));
    for (const OrvaneRemoteObject& object : listed) {
        SCOPED_TRACE(object.name.toStdString());
        const auto entry = listing.find(object.name);
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->object(), object);
        EXPECT_EQ(listing.value(object.name), object);
        EXPECT_EQ(entry->hasReadableState(), object.hasReadableState());
        // The prefix is enough here because the only application types among the cases are the two
        // folder ones. A missing content type stops at the first operand and expects false.
        EXPECT_EQ(entry->isDirectory(),
                  object.contentType && object.contentType->startsWith(u"application/"));
        // QString treats a null and an empty text as equal, so the comparison of whole objects
        // cannot tell them apart; this checks the difference separately.
        if (object.version) {
            EXPECT_EQ(entry->version()->isNull(), object.version->isNull());
        }
    }
}

TEST(RemoteListingTest, NamesAreFoundInTheirOrderAndReplacedWhenListedAgain)
{
    OrvaneRemoteListing listing;
    // Held a byte a character up to U+00FF, in UTF-16 above.
    QStringList names{QString(),
                      QStringLiteral("a"),
                      QStringLiteral("a/"),
                      QStringLiteral("caf\u00e9"),
                      QStringLiteral("cafe\u0301"),
                      QStringLiteral("\u00ff"),
                      QStringLiteral("\u0100"),
                      QStringLiteral("photo \U0001F600.jpg")};
    // A hundred files to a folder, with numbers running on across folders: i = 100 gives
    // "folder-1/file-100.txt".
    for (int i = 0; i < 5000; ++i)
        names.append(QStringLiteral("folder-%1/file-%2.txt").arg(i / 100).arg(i));
    for (const QString& name : names)
        listing.insert(objectNamed(name));
    // Listed again after the listing was squeezed.
    listing.squeeze();
    // Differs from the first "a" in both hash and content type, so a leftover old value would
    // show. "a/" is listed again unchanged; neither may add an entry or move one from its place.
    OrvaneRemoteObject again = objectNamed(QStringLiteral("a"));
    again.objectHash = QStringLiteral("not a hash");
    again.contentType = QStringLiteral("image/png");
    listing.insert(again);
    listing.insert(objectNamed(QStringLiteral("a/")));

    ASSERT_EQ(listing.size(), names.size());
    qsizetype index = 0;
    // Starts out longer than the names, so characters left behind by a shorter read would show up
    // in the comparison.
    QString reused = QStringLiteral("a longer text than any name read into it");
    for (const OrvaneRemoteListing::Entry entry : listing) {
        EXPECT_EQ(entry.name(), names.at(index));
        entry.readName(reused);
        // The index moves on here, after both checks of the entry have used it.
        EXPECT_EQ(reused, names.at(index++));
    }
    for (const QString& name : names)
        EXPECT_TRUE(listing.contains(name)) << name.toStdString();
    EXPECT_EQ(listing.value(QStringLiteral("a")), again);
    EXPECT_EQ(listing.value(QStringLiteral("a/")), objectNamed(QStringLiteral("a/")));
    EXPECT_EQ(listing.value(names.back()), objectNamed(names.back()));
    // Each is close to a listed name: one character more or less, another case, or a matching low
    // byte. U+01E9 cut to a byte is E9, the "é" of "café", and U+01FF becomes FF, which is listed
    // alone.
    for (const QString& absent :
         {QStringLiteral("a//"), QStringLiteral("folder-1"), QStringLiteral("folder-1/file-100.tx"),
          QStringLiteral("A"), QStringLiteral("caf\u01e9"), QStringLiteral("\u01ff")})
        EXPECT_FALSE(listing.contains(absent)) << absent.toStdString();
    EXPECT_FALSE(OrvaneRemoteListing().find(QStringLiteral("a")).has_value());

    // A walk with a hint finds the same in any order, absent names between.
    QStringList walk = names;
    // Sorting makes the walk differ from the order of insertion, so neighbours in the walk need
    // not be neighbours in the listing.
    walk.sort();
    for (const bool reversed : {false, true}) {
        // One hint serves all lookups of a direction, including the failed ones, so each search
        // starts with whatever the previous one left.
        std::size_t hint = 0;
        for (qsizetype i = 0; i < walk.size(); ++i) {
            const QString& name = walk.at(reversed ? walk.size() - 1 - i : i);
            const auto entry = listing.find(name, hint);
            ASSERT_TRUE(entry.has_value()) << name.toStdString();
            EXPECT_EQ(entry->name(), name);
            // No listed name ends in "~", so this is a miss between two hits, and the next find
            // must still succeed.
            EXPECT_FALSE(listing.contains(name + QLatin1Char('~'), hint));
        }
    }
}
