/*
 * Registers an executable as the handler of the orvane URL scheme inside a scratch home, then
 * checks the desktop entry and icon written there. PATH is replaced for each test, so that
 * xdg-mime is either a recording script or not found at all.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "ScratchAppHome.h"
#include "app/desktop/OrvaneDesktopEntry.h"
#include "app/desktop/OrvaneURLSchemeRegistration.h"
#include "support/TestUtil.h"

namespace {

// Replaces PATH for the whole process while it lives and puts the old value back even when a fatal
// assertion leaves the test early.
class PathOverride
{
public:
    explicit PathOverride(const QByteArray& path) : m_previous(qgetenv("PATH"))
    {
        qputenv("PATH", path);
    }
    ~PathOverride() { qputenv("PATH", m_previous); }

private:
    QByteArray m_previous;
};

TEST(URLSchemeRegistration, installsTheEntryAndAsksXdgMimeWherePresent)
{
    ScratchAppHome home;
    const QString bin = home.path() + QStringLiteral("/bin");
    const QString called = home.path() + QStringLiteral("/xdg-mime-called");
    ASSERT_TRUE(QDir().mkpath(bin));
    {
        // The inner block closes the script before it is run: its bytes must be on disk, and Linux
        // refuses to execute a file still open for writing.
        QFile script(bin + QStringLiteral("/xdg-mime"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho \"$@\" > '" + QFile::encodeName(called) + "'\n");
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The script's directory comes first, so it is found ahead of an installed xdg-mime.
    PathOverride path(QFile::encodeName(bin) + ":/usr/bin:/bin");

    // The space in the directory makes the entry quote the path.
    const QString executable = QStringLiteral("/opt/orvane dir/orvane");
    ASSERT_TRUE(OrvaneURLSchemeRegistration::registerExecutable(executable));
    const QString entry =
        home.dataPath() + QStringLiteral("/applications/") + OrvaneDesktopEntry::kFileName;
    EXPECT_EQ(fileBytes(entry), *OrvaneDesktopEntry::entryForExecutable(executable));
    EXPECT_TRUE(fileBytes(entry).contains("Exec=\"/opt/orvane dir/orvane\" %u"));
    EXPECT_TRUE(QFileInfo::exists(
        home.dataPath() + QStringLiteral("/icons/hicolor/64x64/apps/org.orvane.Orvane.png")));
    // Polled, because the script may still be running when registerExecutable returns.
    ASSERT_TRUE(waitUntil([&] { return !fileBytes(called).isEmpty(); }));
    EXPECT_EQ(fileBytes(called), "default org.orvane.Orvane.desktop x-scheme-handler/orvane\n");
}

TEST(URLSchemeRegistration, withoutXdgMimeTheEntryStillStands)
{
    ScratchAppHome home;
    // The scratch home holds no xdg-mime, and no other directory is searched.
    PathOverride path(QFile::encodeName(home.path()));
    EXPECT_TRUE(OrvaneURLSchemeRegistration::registerExecutable(QStringLiteral("/bin/orvane")));
    EXPECT_TRUE(QFileInfo::exists(home.dataPath() + QStringLiteral("/applications/") +
                                  OrvaneDesktopEntry::kFileName));
}

} // namespace
