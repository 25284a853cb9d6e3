#include <gtest/gtest.h>

#include <QHash>

#include "support/QtPrinters.h"
#include "sync/OrvaneLocalPath.h"

namespace {

// A kept path is split at its last "/": every text must come back whole, compare equal
// only to itself (whichever folders were made meanwhile) and find itself as a table key.
TEST(LocalPathTest, EveryTextComesBackAndFindsOnlyItself)
{
    const QString texts[] = {
        QString(),
        QStringLiteral("a"),
        QStringLiteral("/"),
        QStringLiteral("/a"),
        QStringLiteral("a/"),
        QStringLiteral("a//"),
        QStringLiteral("a/b"),
        QStringLiteral("ab"),
        QStringLiteral("a/bc"),
        QStringLiteral("a/b/c"),
        QStringLiteral("a//b"),
        QStringLiteral("/sync/orvane/folder-0001/file-000123.txt"),
        QStringLiteral("/sync/orvane/folder-0001/file-000124.txt"),
        QStringLiteral("/sync/orvane/folder-0002/file-000123.txt"),
        QStringLiteral("/sync/orvane/folder-0001"),
        QString::fromUtf8("/sync/\xf0\x9f\x93\xb7/\xc3\xa9t\xc3\xa9.jpg"),
    };
    QHash<OrvaneLocalPath, int> table;
    for (int i = 0; i < int(std::size(texts)); ++i)
        table.insert(texts[i], i);
    EXPECT_EQ(table.size(), qsizetype(std::size(texts)));
    // Made again after more folders than the shared ones were made in between.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < int(std::size(texts)); ++i) {
            const QString& text = texts[i];
            SCOPED_TRACE(text.toStdString());
            const OrvaneLocalPath path(text);
            EXPECT_FALSE(path.isNull());
            EXPECT_EQ(path.toString(), text);
            EXPECT_EQ(table.value(path, -1), i);
            for (int j = 0; j < int(std::size(texts)); ++j) {
                EXPECT_EQ(path.equals(texts[j]), i == j) << texts[j].toStdString();
                // As a folder and a name, split at any "/" of the text.
                for (qsizetype at = texts[j].indexOf(u'/'); at >= 0;
                     at = texts[j].indexOf(u'/', at + 1))
                    EXPECT_EQ(path.equals(QStringView(texts[j]).first(at),
                                          QStringView(texts[j]).sliced(at + 1)),
                              i == j)
                        << texts[j].toStdString() << " at " << at;
                EXPECT_EQ(path == OrvaneLocalPath(texts[j]), i == j) << texts[j].toStdString();
            }
            const OrvaneLocalPath copy = path;
            OrvaneLocalPath moved = OrvaneLocalPath(copy);
            EXPECT_EQ(moved, path);
            EXPECT_EQ(qHash(moved, 7), qHash(path, 7));
        }
    const OrvaneLocalPath none;
    EXPECT_TRUE(none.isNull());
    EXPECT_FALSE(none.equals(QString()));
    EXPECT_NE(none, OrvaneLocalPath(QString()));
}

} // namespace
