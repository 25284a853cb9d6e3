/*
 * The test decodes a stored archive into StoredStates, a map from account to container to key to
 * state, and checks chosen entries field by field. It then encodes the same states again and
 * requires identical bytes, first in memory and then through a file. The entries cover extremes
 * and absent values, since those are where a change of format would show first.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include "services/archive/KeyedArchive.h"
#include "support/QtPrinters.h"
#include "sync/OrvaneSyncDaemon.h"

namespace {

QByteArray fixture(const char* name)
{
    // ORVANE_SYNC_FIXTURES must be a string literal, as it is joined to the slash at compile time.
    // A file that cannot be opened gives empty bytes, which the caller's assertion turns into a
    // failure.
    QFile file(QStringLiteral(ORVANE_SYNC_FIXTURES "/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The stored states as an earlier build wrote them: read as they were, and written back to
// the same bytes, so that either build reads what the other stores.
TEST(StoredStatesArchiveTest, AnArchiveOfAnEarlierBuildReadsAndWritesBackUnchanged)
{
    const QByteArray earlier = fixture("OrvaneLocalObjectStates-main.archive");
    ASSERT_FALSE(earlier.isEmpty());
    const auto read = KeyedArchive::unarchive(earlier);
    ASSERT_TRUE(read.root) << read.error.toStdString();
    const OrvaneSyncDaemon::StoredStates states =
        OrvaneSyncDaemon::storedStatesFromArchive(*read.root);

    ASSERT_EQ(states.keys(), (QStringList{QString(), "u-bob"}));
    EXPECT_EQ(states[QString()].keys(), (QStringList{"orvane", "trash"}));
    // A container without states is still listed, so an empty map must not be dropped when reading
    // or writing.
    EXPECT_TRUE(states[QString()]["trash"].isEmpty());
    const OrvaneSyncDaemon::ContainerStates own = states[QString()]["orvane"];
    EXPECT_EQ(own.size(), 6);

    const OrvaneLocalObjectState plain = own.value("a.txt");
    EXPECT_EQ(plain.hash(), QString(64, QLatin1Char('a')));
    EXPECT_EQ(plain.filePath(), "/home/ann/Orvane/orvane/a.txt");
    EXPECT_FALSE(plain.isDirectory());
    EXPECT_EQ(plain.fileSize(), 5u);
    // The odd 123 milliseconds would be lost if dates were rounded to seconds.
    EXPECT_EQ(plain.fileModificationDate()->toMSecsSinceEpoch(), 1700000000123);
    EXPECT_EQ(plain.tmpFilePath(), std::nullopt);

    const OrvaneLocalObjectState folder = own.value("photos");
    EXPECT_TRUE(folder.isDirectory());
    EXPECT_EQ(folder.hash(), std::nullopt);
    EXPECT_EQ(folder.fileSize(), std::nullopt);

    const OrvaneLocalObjectState odd = own.value("photos/b \"quoted\" \\ back\tslash.jpg");
    // The largest unsigned 64-bit value, 2^64 - 1; a signed integer or a double could not carry it
    // exactly.
    EXPECT_EQ(odd.fileSize(), 18446744073709551615ULL);
    EXPECT_EQ(odd.fileModificationDate()->toMSecsSinceEpoch(), 1600000000000);
    // Mixes a two-byte and a four-byte UTF-8 character with the control character U+0001, to
    // exercise both encoding and escaping.
    const QString unicode = QString::fromUtf8("caf\xc3\xa9/\xf0\x9f\x93\xb7 \x01.txt");
    // Asserted first because value() would return a default state for a missing key and hide the
    // real cause.
    ASSERT_TRUE(own.contains(unicode));
    EXPECT_EQ(own.value(unicode).filePath(), "/home/ann/Orvane/orvane/" + unicode);

    const OrvaneLocalObjectState partial = own.value("partial.bin");
    EXPECT_EQ(partial.tmpFilePath(), "/home/ann/.cache/x-TempDownloads/orvane/download.Ab12Cd");
    // One second before the epoch, so the sign has to survive.
    EXPECT_EQ(partial.fileModificationDate()->toMSecsSinceEpoch(), -1000);
    partial.keepTmpFile();

    const OrvaneLocalObjectState bare = own.value("no date");
    // Absent fields must read as no value, not as an empty path, a zero date or a zero size.
    EXPECT_EQ(bare.filePath(), std::nullopt);
    EXPECT_EQ(bare.fileModificationDate(), std::nullopt);
    EXPECT_EQ(bare.fileSize(), std::nullopt);

    const auto shared =
        states["u-bob"]["docs"].value(QString::fromUtf8("r\xc3\xa9sum\xc3\xa9.pdf"));
    EXPECT_EQ(shared.fileSize(), 123456789u);

    // Comparing in memory first separates a change in encoding from a fault in writing the file
    // below.
    EXPECT_EQ(KeyedArchive::archivedData(OrvaneSyncDaemon::archivedStoredStates(states)), earlier);
    const QTemporaryDir scratch;
    const QString written = scratch.filePath("states.archive");
    ASSERT_TRUE(OrvaneSyncDaemon::archiveStoredStatesToFile(states, written));
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), earlier);
}
