/*
 * Checks that stored settings keep their type, reach the file and stay private to the user. Most
 * checks write through one UserDefaults and read through a second one opened on the same path,
 * while the first is still alive. Passing therefore means that the setters write the file
 * themselves and do not leave it to the destructor. The fixture provides a temporary directory,
 * and the last test uses the shared standard() instance instead.
 */
#include "platform/UserDefaults.h"

#include <thread>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// googletest builds a new fixture for each test, so each starts with an empty directory that
// QTemporaryDir deletes afterwards. path() only forms a name and creates no file.
class UserDefaultsTest : public ::testing::Test
{
protected:
    QString path() const { return m_dir.filePath("settings.defaults"); }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(UserDefaultsTest, TypedReadsGiveNoneForAbsentOrOtherTypes)
{
    UserDefaults defaults(path());
    defaults.setDouble("number", 2.5);
    defaults.setString("text", "2.5");
    // The explicit length keeps the leading zero byte, at which the constructor would otherwise
    // stop. 0xff is never valid in UTF-8, so bytes stored as plain text would not survive.
    defaults.setData("bytes", QByteArray("\x00\xff", 2));

    struct Case
    {
        const char* key;
        std::optional<double> number;
        std::optional<QString> text;
        std::optional<QByteArray> bytes;
    };
    // Each key holds one type, and the other two readers must give nullopt. In particular the text
    // "2.5" is not converted to the number 2.5.
    const Case cases[] = {
        {"number", 2.5, std::nullopt, std::nullopt},
        {"text", std::nullopt, QString("2.5"), std::nullopt},
        {"bytes", std::nullopt, std::nullopt, QByteArray("\x00\xff", 2)},
        {"missing", std::nullopt, std::nullopt, std::nullopt},
    };
    // A second instance reads the file back: the types must survive the disk.
    UserDefaults reread(path());
    for (UserDefaults* source : {&defaults, &reread}) {
        for (const Case& c : cases) {
            EXPECT_EQ(source->doubleForKey(c.key), c.number) << c.key;
            EXPECT_EQ(source->stringForKey(c.key), c.text) << c.key;
            EXPECT_EQ(source->dataForKey(c.key), c.bytes) << c.key;
        }
    }
}

TEST_F(UserDefaultsTest, EmptyValuesDifferFromAbsentOnes)
{
    UserDefaults defaults(path());
    defaults.setString("empty", "");
    defaults.setData("none", QByteArray());
    UserDefaults reread(path());
    // Comparing an optional with a plain value fails when the optional is nullopt, so these checks
    // also prove that the keys are present.
    EXPECT_EQ(reread.stringForKey("empty"), QString(""));
    EXPECT_EQ(reread.dataForKey("none"), QByteArray());
}

TEST_F(UserDefaultsTest, OverwriteAndRemoveReachTheDisk)
{
    UserDefaults defaults(path());
    defaults.setString("key", "first");
    // Storing a double under a key that held a string replaces the string, so the key never has
    // two types at once.
    defaults.setDouble("key", 1.0);
    defaults.setString("gone", "x");
    defaults.remove("gone");

    UserDefaults reread(path());
    EXPECT_EQ(reread.stringForKey("key"), std::nullopt);
    EXPECT_EQ(reread.doubleForKey("key"), 1.0);
    EXPECT_EQ(reread.stringForKey("gone"), std::nullopt);
}

TEST_F(UserDefaultsTest, UnreadableFileGivesEmptySettings)
{
    QFile file(path());
    // The file has to be closed before UserDefaults opens it, so that the text is on disk and not
    // in QFile's buffer.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[General]\nkey=1\n");
    file.close();
    UserDefaults defaults(path());
    EXPECT_EQ(defaults.stringForKey("key"), std::nullopt);
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNothing)
{
    UserDefaults defaults(path());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Four threads share one instance and write 100 different keys. Each value encodes its
        // writer: t = 2 and i = 7 store 207 under "t2/k7", so a lost or mixed-up write shows in
        // the comparison below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i)
                defaults.setDouble(QString("t%1/k%2").arg(t).arg(i), t * 100 + i);
        });
    }
    for (auto& thread : threads)
        thread.join();
    UserDefaults reread(path());
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(reread.doubleForKey(QString("t%1/k%2").arg(t).arg(i)), t * 100 + i);
    }
}

TEST_F(UserDefaultsTest, TheFileIsReadableByTheUserOnly)
{
    auto mode = [](const QString& file) {
        struct stat info = {};
        // A failed stat gives 0, which cannot be mistaken for the expected 0600.
        return ::stat(QFile::encodeName(file).constData(), &info) == 0 ? info.st_mode & 0777 : 0;
    };
    // With umask 022 an ordinary new file would get 0644, so a result of 0600 has to come from
    // UserDefaults itself. The umask belongs to the whole process, so the old one is put back at
    // the end.
    const mode_t oldUmask = ::umask(022);
    const QString readOnly = m_dir.filePath("read.defaults");
    // The temporary instance is destroyed at the end of this statement, so the next check covers
    // its destructor as well as the read.
    EXPECT_EQ(UserDefaults(readOnly).stringForKey("serverURL"), std::nullopt);
    EXPECT_FALSE(QFile::exists(readOnly)) << "reading makes no file";
    struct Case
    {
        const char* label;
        mode_t existingMode; // 0: no file yet
    };
    const Case cases[] = {{"new file", 0}, {"file of an older version", 0644}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The mode is printed in decimal, which gives the two cases separate files: 0.defaults and
        // 420.defaults for 0644.
        const QString file = m_dir.filePath(QString("%1.defaults").arg(c.existingMode));
        if (c.existingMode) {
            QFile existing(file);
            ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
            existing.close();
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), c.existingMode), 0);
        }
        {
            UserDefaults defaults(file);
            defaults.setString("serverURL", "https://storage.example");
            EXPECT_EQ(mode(file), 0600u);
            defaults.setString("serverURL", "https://other.example");
        }
        // Checked once the instance is gone, so it covers the second write and the destructor too.
        EXPECT_EQ(mode(file), 0600u) << "a rewrite keeps it private";
        EXPECT_EQ(UserDefaults(file).stringForKey("serverURL"), QString("https://other.example"));
    }
    ::umask(oldUmask);
}

TEST(UserDefaultsStandard, UsesTheApplicationsSettings)
{
    UserDefaults& defaults = UserDefaults::standard();
    EXPECT_EQ(&defaults, &UserDefaults::standard());
    defaults.setString("UserDefaultsStandardProbe", "yes");
    EXPECT_EQ(defaults.stringForKey("UserDefaultsStandardProbe"), QString("yes"));
    // standard() is one instance for the whole process, so the probe key must not stay behind.
    defaults.remove("UserDefaultsStandardProbe");
    EXPECT_EQ(defaults.stringForKey("UserDefaultsStandardProbe"), std::nullopt);
}
