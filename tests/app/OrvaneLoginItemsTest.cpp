#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>

#include "DelegateFixture.h"
#include "app/desktop/OrvaneDesktopEntry.h"
#include "app/desktop/OrvaneLoginItems.h"
#include "support/QtPrinters.h"
#include "support/TestUtil.h"

namespace {

void writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

class OpenAtLoginTest : public DelegateFixture
{
protected:
    QString entryPath() const
    {
        return m_home.configPath() + QStringLiteral("/autostart/") + OrvaneDesktopEntry::kFileName;
    }
    QString executable() const { return QCoreApplication::applicationFilePath(); }
    QByteArray ownEntry() const { return *OrvaneDesktopEntry::entryForExecutable(executable()); }
};

TEST_F(OpenAtLoginTest, settingWritesAndRemovesTheAutostartEntry)
{
    auto delegate = startDelegate();
    ASSERT_TRUE(delegate->openAtLoginEnabled());
    EXPECT_FALSE(delegate->openAtLogin());
    EXPECT_TRUE(QFileInfo(m_home.configPath() + QStringLiteral("/autostart")).isDir());

    delegate->setOpenAtLogin(true);
    EXPECT_TRUE(delegate->openAtLogin());
    EXPECT_EQ(fileBytes(entryPath()), ownEntry());
    EXPECT_TRUE(delegate->loginItems()->containsApplication());

    delegate->setOpenAtLogin(false);
    EXPECT_FALSE(delegate->openAtLogin());
    EXPECT_FALSE(QFile::exists(entryPath()));
}

TEST_F(OpenAtLoginTest, theMenuItemFollowsAndChangesTheSetting)
{
    auto delegate = startDelegate();
    QAction* item = delegate->statusMenu()->actions().at(5);
    ASSERT_EQ(item->text(), QStringLiteral("Open at Login"));
    EXPECT_TRUE(item->isEnabled());
    item->trigger();
    EXPECT_TRUE(delegate->openAtLogin());
    EXPECT_TRUE(QFile::exists(entryPath()));
    EXPECT_TRUE(item->isChecked());
}

TEST_F(OpenAtLoginTest, startUpReadsTheListWithoutWriting)
{
    QDir().mkpath(QFileInfo(entryPath()).absolutePath());
    // Written by hand, unquoted: the same program.
    writeFile(entryPath(), "[Desktop Entry]\nType=Application\nName=Orvane\nExec=" +
                               QFile::encodeName(executable()) + "\n");
    const QByteArray before = fileBytes(entryPath());
    auto delegate = startDelegate();
    EXPECT_TRUE(delegate->openAtLogin());
    EXPECT_TRUE(delegate->openAtLoginEnabled());

    // Switching on while listed adds no second entry and leaves the file as it was.
    delegate->setOpenAtLogin(true);
    EXPECT_EQ(fileBytes(entryPath()), before);
    EXPECT_EQ(QDir(QFileInfo(entryPath()).absolutePath()).entryList(QDir::Files).size(), 1);
}

TEST_F(OpenAtLoginTest, changesMadeElsewhereAreMirroredWithoutWriting)
{
    auto delegate = startDelegate();
    writeFile(entryPath(), ownEntry());
    ASSERT_TRUE(waitUntil([&] { return delegate->openAtLogin(); }));
    EXPECT_EQ(fileBytes(entryPath()), ownEntry());

    QFile::remove(entryPath());
    ASSERT_TRUE(waitUntil([&] { return !delegate->openAtLogin(); }));
    EXPECT_FALSE(QFile::exists(entryPath()));
}

TEST_F(OpenAtLoginTest, anotherProgramsEntryIsNotOurs)
{
    QDir().mkpath(QFileInfo(entryPath()).absolutePath());
    writeFile(entryPath(), "[Desktop Entry]\nType=Application\nExec=/usr/bin/true\n");
    auto delegate = startDelegate();
    EXPECT_FALSE(delegate->openAtLogin());
}

TEST_F(OpenAtLoginTest, anUnusableFolderLeavesTheSettingInactive)
{
    // A file where the folder goes.
    writeFile(m_home.configPath() + QStringLiteral("/autostart"), "not a folder");
    auto delegate = startDelegate();
    EXPECT_FALSE(delegate->openAtLoginEnabled());
    EXPECT_FALSE(delegate->loginItems());
    EXPECT_FALSE(delegate->statusMenu()->actions().at(5)->isEnabled());
    // Only stored.
    delegate->setOpenAtLogin(true);
    EXPECT_TRUE(delegate->openAtLogin());
}

TEST(DesktopEntry, programSurvivesQuotingAndEscapes)
{
    const QStringList paths = {"/opt/orvane/bin/orvane",  "/home/a b/orvane",
                               "/tmp/quote\"d/$HOME/`x`", "/tmp/back\\slash",
                               "/tmp/100%/orvane",        "/tmp/tab\there"};
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        const auto entry = OrvaneDesktopEntry::entryForExecutable(path);
        ASSERT_TRUE(entry);
        EXPECT_EQ(OrvaneDesktopEntry::programOfEntry(*entry), path);
        EXPECT_TRUE(entry->contains("MimeType=x-scheme-handler/orvane;"));
    }
    EXPECT_FALSE(OrvaneDesktopEntry::entryForExecutable(QStringLiteral("/tmp/line\nbreak")));
}

TEST(DesktopEntry, readsTheExecOfTheMainGroupOnly)
{
    struct Case
    {
        const char* name;
        QByteArray entry;
        std::optional<QString> program;
    };
    const QList<Case> cases = {
        {"plain", "[Desktop Entry]\nExec=/bin/orvane %u\n", "/bin/orvane"},
        {"quoted", "[Desktop Entry]\nExec=\"/a b/orvane\" %u\n", "/a b/orvane"},
        {"hidden", "[Desktop Entry]\nExec=/bin/orvane\nHidden=true\n", std::nullopt},
        {"switchedOff", "[Desktop Entry]\nExec=/bin/orvane\nX-GNOME-Autostart-enabled=false\n",
         std::nullopt},
        {"switchedOn", "[Desktop Entry]\nExec=/bin/orvane\nX-GNOME-Autostart-enabled=true\n",
         "/bin/orvane"},
        {"otherGroup", "[Desktop Action x]\nExec=/bin/orvane\n", std::nullopt},
        {"noExec", "[Desktop Entry]\nName=Orvane\n", std::nullopt},
        {"unterminatedQuote", "[Desktop Entry]\nExec=\"/bin/orvane\n", std::nullopt},
        {"comment", "[Desktop Entry]\n#Exec=/x\nExec=/bin/orvane\n", "/bin/orvane"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(OrvaneDesktopEntry::programOfEntry(testCase.entry), testCase.program);
    }
}

} // namespace
