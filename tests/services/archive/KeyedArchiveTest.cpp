/*
 * Checks the keyed archive from its value kinds up to its files. The first tests send values
 * through bytes and back, then feed in broken documents and broken values, which must fail in
 * different ways: a bad document is refused, a bad value reads as none. The later ones cover named
 * fields, replacing a file on disk, and a streaming writer whose output must match, byte for byte,
 * what Qt's own JSON classes produce.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>

#include "services/archive/KeyedArchive.h"
#include "services/archive/KeyedArchiveWriter.h"
#include "services/archive/KeyedArchiver.h"
#include "services/archive/KeyedUnarchiver.h"

namespace {

// A failed read is reported without stopping the test, and a none value is returned so the caller
// can go on to its own checks.
KeyedArchiveValue roundTrip(const KeyedArchiveValue& value)
{
    const KeyedArchive::Result result = KeyedArchive::unarchive(KeyedArchive::archivedData(value));
    EXPECT_TRUE(result.root.has_value()) << result.error.toStdString();
    return result.root.value_or(KeyedArchiveValue());
}

// The document around a hand-written root value.
QByteArray document(const QByteArray& rootJson)
{
    return R"({"archive":"orvane-keyed-archive","version":1,"root":)" + rootJson + "}";
}

} // namespace

TEST(KeyedArchiveTest, EveryKindSurvivesARoundTrip)
{
    // This is half an hour after Berlin's clocks jumped from 02:00 to 03:00 that day, so the local
    // time has a summer offset and stands for 01:30:15.123 UTC.
    const QDateTime berlin(QDate(2026, 3, 29), QTime(3, 30, 15, 123),
                           QTimeZone(QByteArrayLiteral("Europe/Berlin")));
    ASSERT_TRUE(berlin.isValid());
    KeyedArchiveValue::Dictionary nested;
    // An empty key, an empty set and an empty member of a set are all legal and must not be
    // dropped.
    nested.insert(QString(), KeyedArchiveValue::fromDictionary(
                                 {{"orvane", KeyedArchiveValue::fromStringSet({})},
                                  {"photos", KeyedArchiveValue::fromStringSet({"a:b", ""})}}));
    // The list leans to the edges. The 64-bit limits lie beyond 2^53, where a JSON number read as
    // a double loses digits, and infinity has no JSON number at all. The text "$int" must come
    // back as text although it looks like a tag.
    const KeyedArchiveValue cases[] = {
        KeyedArchiveValue(),
        KeyedArchiveValue::fromBool(true),
        KeyedArchiveValue::fromBool(false),
        KeyedArchiveValue::fromInteger(std::numeric_limits<qint64>::min()),
        KeyedArchiveValue::fromInteger(std::numeric_limits<qint64>::max()),
        KeyedArchiveValue::fromUnsigned(std::numeric_limits<quint64>::max()),
        KeyedArchiveValue::fromDouble(0.1),
        KeyedArchiveValue::fromDouble(-std::numeric_limits<double>::infinity()),
        KeyedArchiveValue::fromString(QString()),
        KeyedArchiveValue::fromString(QStringLiteral("$int")),
        KeyedArchiveValue::fromString(QStringLiteral("é \u0000 𝄞")),
        KeyedArchiveValue::fromData(QByteArray("\x00\xff\x10", 3)),
        KeyedArchiveValue::fromDate(berlin),
        KeyedArchiveValue::fromStringSet({}),
        KeyedArchiveValue::fromStringSet({"b", "a", ""}),
        KeyedArchiveValue::fromArray({KeyedArchiveValue(), KeyedArchiveValue::fromBool(true)}),
        KeyedArchiveValue::fromDictionary(nested),
        // A dictionary whose keys look like tags stays a dictionary.
        KeyedArchiveValue::fromDictionary({{"$class", KeyedArchiveValue::fromString("x")},
                                           {"$keys", KeyedArchiveValue::fromDictionary({})}}),
        KeyedArchiveValue::fromObject("Thing",
                                      {{"inner", KeyedArchiveValue::fromObject("Part", {})}}),
    };
    for (const KeyedArchiveValue& value : cases) {
        // Adds the archived bytes to failure messages, as the values in the list carry no names.
        SCOPED_TRACE(KeyedArchive::archivedData(value).toStdString());
        const KeyedArchiveValue back = roundTrip(value);
        // Checked apart from equality, so a failure tells whether the kind or the content changed.
        EXPECT_EQ(back.type(), value.type());
        EXPECT_TRUE(back == value);
    }
    // Compares the instant itself, in milliseconds, whatever zone the date comes back in.
    EXPECT_EQ(roundTrip(KeyedArchiveValue::fromDate(berlin)).toDate()->toMSecsSinceEpoch(),
              berlin.toMSecsSinceEpoch());
    // NaN is unequal even to itself, so it cannot go through the equality check in the loop above.
    EXPECT_TRUE(std::isnan(
        *roundTrip(KeyedArchiveValue::fromDouble(std::numeric_limits<double>::quiet_NaN()))
             .toDouble()));
}

TEST(KeyedArchiveTest, EqualDataGivesEqualBytes)
{
    QSet<QString> forwards;
    QSet<QString> backwards;
    // The two sets get the same fifty numbers in opposite order, "0" against "49" first. The
    // iteration order of a QSet is not fixed, so equal bytes need an order imposed while writing.
    for (int i = 0; i < 50; ++i) {
        forwards.insert(QString::number(i));
        backwards.insert(QString::number(49 - i));
    }
    EXPECT_EQ(KeyedArchive::archivedData(KeyedArchiveValue::fromStringSet(forwards)),
              KeyedArchive::archivedData(KeyedArchiveValue::fromStringSet(backwards)));
    // 1500 ms after the epoch must appear as 00:00:01.500Z, with its milliseconds and the UTC
    // mark.
    EXPECT_TRUE(
        KeyedArchive::archivedData(
            KeyedArchiveValue::fromDate(QDateTime::fromMSecsSinceEpoch(1500, QTimeZone::utc())))
            .contains(R"("$date":"1970-01-01T00:00:01.500Z")"));
}

TEST(KeyedArchiveTest, DocumentsThatAreNotOursAreRefused)
{
    // The first two are not JSON and the third is not an object. Each of the others has just one
    // thing wrong with its header: the archive name is absent or different, or the version is
    // absent, a text instead of a number, or 2.
    const QByteArray refused[] = {
        "",
        "not json",
        "[1,2]",
        R"({"version":1,"root":null})",
        R"({"archive":"other","version":1,"root":null})",
        R"({"archive":"orvane-keyed-archive","root":null})",
        R"({"archive":"orvane-keyed-archive","version":"1","root":null})",
        R"({"archive":"orvane-keyed-archive","version":2,"root":null})",
    };
    for (const QByteArray& data : refused) {
        SCOPED_TRACE(data.toStdString());
        const KeyedArchive::Result result = KeyedArchive::unarchive(data);
        EXPECT_FALSE(result.root.has_value());
        EXPECT_FALSE(result.error.isEmpty());
    }
}

TEST(KeyedArchiveTest, MalformedValuesInsideReadAsNone)
{
    // Numbers under a tag must be texts that parse completely, so both "12x" and a bare 12 fail.
    // An object without a known tag is not taken for a dictionary, and a class needs its "$keys"
    // and nothing besides.
    const QByteArray malformed[] = {
        R"({"$int":"12x"})",    R"({"$int":12})",
        R"({"$uint":"-1"})",    R"({"$date":"yesterday"})",
        R"({"$set":["a",1]})",  R"({"$set":"a"})",
        R"({"$data":"@@@"})",   R"({"$dict":[]})",
        R"({"$unknown":1})",    R"({"a":1})",
        R"({"$class":"X"})",    R"({"$class":"X","$keys":{},"extra":1})",
        R"({"$double":"big"})",
    };
    for (const QByteArray& json : malformed) {
        SCOPED_TRACE(json.toStdString());
        const KeyedArchive::Result result = KeyedArchive::unarchive(document(json));
        // The document itself is sound, so a root must exist. The check has to be fatal because
        // the next line dereferences it.
        ASSERT_TRUE(result.root.has_value());
        EXPECT_TRUE(result.root->isNone());
    }
    // A malformed member of a list spoils only that member.
    const auto list = KeyedArchive::unarchive(document(R"([{"$int":"x"},"ok"])")).root->toArray();
    ASSERT_TRUE(list.has_value());
    EXPECT_TRUE(list->at(0).isNone());
    EXPECT_EQ(list->at(1).toString(), QStringLiteral("ok"));
}

TEST(KeyedArchiveTest, UnarchiverReadsAbsentAndMistypedKeysAsNone)
{
    // Written with one field of each kind, then sent through bytes, so the reads below see what a
    // stored record would give.
    KeyedArchiver archiver("Record");
    archiver.encodeString("text", QStringLiteral("t"));
    archiver.encodeString("absentText", std::nullopt);
    archiver.encodeBool("flag", true);
    archiver.encodeUnsigned("size", 7);
    archiver.encodeDate("when", QDateTime::fromSecsSinceEpoch(10, QTimeZone::utc()));
    archiver.encodeStringSet("set", {"x"});
    const KeyedArchiveValue object = roundTrip(archiver.object());

    // Opening an object needs the matching class name, and a plain text that happens to say
    // "Record" is not an object.
    EXPECT_FALSE(KeyedUnarchiver::forObject(object, "Other").has_value());
    EXPECT_FALSE(KeyedUnarchiver::forObject(KeyedArchiveValue::fromString("Record"), "Record"));
    const auto unarchiver = KeyedUnarchiver::forObject(object, "Record");
    ASSERT_TRUE(unarchiver.has_value());

    EXPECT_EQ(unarchiver->decodeString("text"), QStringLiteral("t"));
    // A text encoded as nullopt still leaves its key behind. Only containsKey() tells it from a
    // key that was never written, as decodeString() gives nullopt for both.
    EXPECT_TRUE(unarchiver->containsKey("absentText"));
    EXPECT_EQ(unarchiver->decodeString("absentText"), std::nullopt);
    EXPECT_TRUE(unarchiver->decodeBool("flag"));
    EXPECT_EQ(unarchiver->decodeUnsigned("size"), 7u);
    EXPECT_EQ(unarchiver->decodeDate("when")->toSecsSinceEpoch(), 10);
    EXPECT_EQ(unarchiver->decodeStringSet("set"), QSet<QString>{"x"});

    EXPECT_FALSE(unarchiver->containsKey("missing"));
    EXPECT_FALSE(unarchiver->decodeBool("missing"));
    EXPECT_EQ(unarchiver->decodeString("missing"), std::nullopt);
    // Wrong types.
    EXPECT_FALSE(unarchiver->decodeBool("text"));
    EXPECT_EQ(unarchiver->decodeString("flag"), std::nullopt);
    // The 7 was stored as unsigned, and the signed reader does not convert it: it gives 0, its
    // answer for a wrong type.
    EXPECT_EQ(unarchiver->decodeInteger("size"), 0);
    EXPECT_EQ(unarchiver->decodeDate("text"), std::nullopt);
    EXPECT_EQ(unarchiver->decodeStringSet("text"), std::nullopt);
    EXPECT_EQ(unarchiver->decodeDictionary("set"), std::nullopt);
}

TEST(KeyedArchiveTest, FilesAreReplacedWholeAndReadBack)
{
    QTemporaryDir directory;
    const QString path = directory.filePath("state.archive");
    // An absent file is an ordinary failed read with no root.
    EXPECT_FALSE(KeyedArchive::unarchiveObjectWithFile(path).root.has_value());

    const auto first =
        KeyedArchiveValue::fromDictionary({{"a", KeyedArchiveValue::fromBool(true)}});
    const auto second = KeyedArchiveValue::fromString("second");
    ASSERT_TRUE(KeyedArchive::archiveRootObject(first, path));
    // Group read is set between the two writes, so the check below can tell whether the second
    // write kept the mode or gave the file a new one.
    ASSERT_TRUE(
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    ASSERT_TRUE(KeyedArchive::archiveRootObject(second, path));
    EXPECT_TRUE(KeyedArchive::unarchiveObjectWithFile(path).root == second);
    // The replaced file's permissions go on, and no unfinished write stays beside it.
    EXPECT_EQ(QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    // Hidden entries are listed too, since a leftover temporary file might have a name starting
    // with a dot.
    EXPECT_EQ(
        QDir(directory.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{"state.archive"});

    // A folder that does not exist: refused with a reason, nothing written.
    QString error;
    EXPECT_FALSE(KeyedArchive::archiveRootObject(first, directory.filePath("none/x"), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(KeyedArchiveTest, ThePieceByPieceWriterGivesTheDocumentWritersBytes)
{
    // Builds the expected bytes with Qt's JSON classes alone. QJsonObject keeps its keys sorted,
    // so the members come out as archive, root, version whatever the order of insertion.
    const auto reference = [](const QJsonValue& root) {
        QJsonObject document;
        document.insert("archive", "orvane-keyed-archive");
        document.insert("version", KeyedArchive::kFormatVersion);
        document.insert("root", root);
        return QJsonDocument(document).toJson(QJsonDocument::Compact);
    };
    // Every UTF-16 code unit, lone surrogates included, in texts and in keys.
    QStringList texts;
    // Makes 64 texts of 1024 units each. The block from 0xD800 holds only high surrogates and the
    // next one only low ones, so no two form a pair within a text.
    for (int first = 0; first < 0x10000; first += 0x400) {
        QString text;
        for (int unit = first; unit < first + 0x400; ++unit)
            text += QChar(char16_t(unit));
        texts.append(text);
    }
    // Mixes a two-byte and a four-byte UTF-8 character with a quote, a backslash and control
    // characters, which JSON has to escape.
    texts.append(QString::fromUtf8("caf\xc3\xa9 \xf0\x9f\x93\xb7 \"q\" \\ \t\n\x01\x7f"));
    texts.append(QString(QChar(0xd83d)));
    // A low surrogate followed by two high ones: adjacent surrogates, but in no order that makes a
    // pair.
    texts.append(QString(QChar(0xdcf7)) + QChar(0xd83d) + QChar(0xd83d));
    texts.append(QString());
    QJsonObject entries;
    KeyedArchiveValue::Dictionary dictionary;
    for (const QString& text : texts) {
        SCOPED_TRACE(text.size());
        EXPECT_EQ(KeyedArchiveWriter::documentOf(KeyedArchiveValue::fromString(text)),
                  reference(text));
        entries.insert(text, text);
        dictionary.insert(text, KeyedArchiveValue::fromString(text));
    }
    // With the texts as keys, the writer must also match QJsonObject's sorting of them, not just
    // the escaping.
    EXPECT_EQ(KeyedArchiveWriter::documentOf(KeyedArchiveValue::fromDictionary(dictionary)),
              reference(QJsonObject{{"$dict", entries}}));
    // Dates as Qt writes them in UTC, across days, eras and the years it writes otherwise.
    for (const qint64 ms :
         {qint64(0), qint64(-1), qint64(-1000), qint64(951782400000), qint64(1700000000123),
          qint64(-62135596800000), qint64(-62135596800001), qint64(253402300799999),
          qint64(253402300800000), qint64(-2208988800000), qint64(4102444800000),
          qint64(-30610224000000)}) {
        // The instants sit on both sides of the edges: -1 is the last millisecond of 1969,
        // 951782400000 is 29 February 2000, and 253402300799999 is the last millisecond of year
        // 9999, with year 10000 starting one later.
        const auto date =
            KeyedArchiveValue::fromDate(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()));
        EXPECT_EQ(KeyedArchiveWriter::documentOf(date),
                  reference(QJsonObject{{"$date", date.toDate()->toString(Qt::ISODateWithMs)}}))
            << ms;
    }
    // Integers are written as decimal texts under a tag, which keeps all 64 bits.
    for (const qint64 number : {qint64(0), qint64(-1), std::numeric_limits<qint64>::min(),
                                std::numeric_limits<qint64>::max()})
        EXPECT_EQ(KeyedArchiveWriter::documentOf(KeyedArchiveValue::fromInteger(number)),
                  reference(QJsonObject{{"$int", QString::number(number)}}));
    EXPECT_EQ(
        KeyedArchiveWriter::documentOf(
            KeyedArchiveValue::fromUnsigned(std::numeric_limits<quint64>::max())),
        reference(QJsonObject{{"$uint", QString::number(std::numeric_limits<quint64>::max())}}));
    // Finite doubles are bare JSON numbers without a tag. The list has negative zero, the smallest
    // subnormal 5e-324, and 2^53 + 1, which a double cannot hold and rounds to 9007199254740992.
    for (const double number : {0.0, -0.0, 0.1, -2.5, 3.0, 1e21, 1e300, 5e-324, 9007199254740993.0})
        EXPECT_EQ(KeyedArchiveWriter::documentOf(KeyedArchiveValue::fromDouble(number)),
                  reference(number))
            << number;

    // Piece by piece into a file: the same bytes as the whole document.
    QTemporaryDir directory;
    const QString path = directory.filePath("pieces.archive");
    {
        // Each key() is followed by one value or one nested dictionary, and each begin has its end
        // before commit().
        KeyedArchiveWriter writer(path);
        writer.beginDictionary();
        writer.key("a");
        writer.beginDictionary();
        writer.key("inner");
        writer.value(KeyedArchiveValue::fromUnsigned(7));
        writer.endDictionary();
        writer.key("b");
        writer.beginDictionary();
        writer.endDictionary();
        writer.key("c");
        writer.value(KeyedArchiveValue());
        writer.endDictionary();
        ASSERT_TRUE(writer.commit());
    }
    // The same content built in memory. The pieces above were written with their keys in ascending
    // order, the order used for a whole dictionary, so the bytes can agree.
    const KeyedArchiveValue whole = KeyedArchiveValue::fromDictionary(
        {{"a", KeyedArchiveValue::fromDictionary({{"inner", KeyedArchiveValue::fromUnsigned(7)}})},
         {"b", KeyedArchiveValue::fromDictionary({})},
         {"c", KeyedArchiveValue()}});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), KeyedArchive::archivedData(whole));

    // Let go without a commit, or left unbalanced: the old file stays, nothing beside it.
    {
        // The inner scope destroys the writer before the file is checked below, so its cleanup has
        // run by then.
        KeyedArchiveWriter writer(path);
        writer.value(KeyedArchiveValue::fromString("never"));
    }
    {
        KeyedArchiveWriter writer(path);
        // One dictionary is begun and not ended, so commit() must refuse and give a reason.
        writer.beginDictionary();
        QString error;
        EXPECT_FALSE(writer.commit(&error));
        EXPECT_FALSE(error.isEmpty());
    }
    // Still the content committed earlier, so neither abandoned writer touched the target.
    EXPECT_TRUE(KeyedArchive::unarchiveObjectWithFile(path).root == whole);
    EXPECT_EQ(
        QDir(directory.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{"pieces.archive"});
}
