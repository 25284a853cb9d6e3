/*
 * Checks how a second start finds the running instance over a local socket, hands over its
 * arguments and exits. The tests follow the socket's folder from the runtime folder, or the
 * fallback when that cannot be used, to its permissions and to a file left in the socket's place.
 * Each works in a scratch home, which has to exist before an instance is made, since the instance
 * takes its paths from the environment. One test starts the real application, and the others use
 * the classes within this process.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "support/QtPrinters.h"
#include "ScratchAppHome.h"
#include "app/desktop/OrvaneSingleInstance.h"
#include "app/delegate/orvane_macosAppDelegate.h"
#include "platform/UserDefaults.h"
#include "support/TestUtil.h"

namespace {

// Relative to the folder of the test program, so it holds for a build tree in which app lies
// beside that folder.
QString applicationPath()
{
    return QDir(QCoreApplication::applicationDirPath())
        .absoluteFilePath(QStringLiteral("../app/orvane"));
}

TEST(SingleInstance, aSecondStartHandsOverItsArgumentsAndExits)
{
    ScratchAppHome home;
    OrvaneSingleInstance running;
    // Has to listen before the second process starts, or that process would find nobody and become
    // the running instance itself.
    ASSERT_TRUE(running.listen());
    QList<QStringList> received;
    QObject::connect(&running, &OrvaneSingleInstance::argumentsReceived,
                     [&](const QStringList& arguments) { received.append(arguments); });
    ASSERT_TRUE(QFileInfo::exists(applicationPath())) << applicationPath().toStdString();

    // The percent sign, the ampersand and the space show that the arguments arrive word for word,
    // neither decoded nor split.
    const QStringList arguments = {"orvane://4242/my%20account?user=u&token=t", "second word"};
    QProcess second;
    second.start(applicationPath(), arguments);
    ASSERT_TRUE(second.waitForStarted());
    // The listening side lives on this thread and needs its events handled to take the message.
    // Blocking in waitForFinished() would keep it from answering the process being waited for.
    ASSERT_TRUE(waitUntil([&] { return second.state() == QProcess::NotRunning; }, 20000))
        << "the second start kept running";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(waitUntil([&] { return received.count() == 1; }));
    EXPECT_EQ(received.at(0), arguments);
}

TEST(SingleInstance, onlyOneListensAndTheFolderIsPrivate)
{
    ScratchAppHome home;
    OrvaneSingleInstance first;
    ASSERT_TRUE(first.listen());
    OrvaneSingleInstance second;
    EXPECT_TRUE(second.anotherIsListening());
    EXPECT_FALSE(second.listen());

    struct stat info
    {
    };
    const QString folder = QFileInfo(first.socketPath()).absolutePath();
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    // The mask takes off the file type bits of st_mode, leaving the permissions: everything for
    // the owner, nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(SingleInstance, aLeftOverSocketIsReplaced)
{
    ScratchAppHome home;
    QString path;
    {
        // Made just to learn the path and have the folder created. It never listens, so no socket
        // is left when it goes.
        OrvaneSingleInstance ended;
        path = ended.socketPath();
    }
    // A socket file from a run that ended abruptly: a plain file where the socket goes.
    QFile stale(path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    OrvaneSingleInstance next;
    // A file at the path is no proof of a running instance. Sending has to fail here, and listen()
    // then puts a socket in the file's place.
    EXPECT_FALSE(next.sendToRunningInstance({QStringLiteral("x")}, 500));
    EXPECT_TRUE(next.listen());
}

TEST(SingleInstance, folderThatIsALinkOrAnotherKindIsRefused)
{
    ScratchAppHome home;
    const QString folder =
        home.runtimePath() + QLatin1Char('/') + OrvaneSingleInstance::kDefaultName;
    const QString elsewhere = home.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, folder));
    OrvaneSingleInstance instance;
    // An empty path is how a refused folder shows. Following the link would put the socket into a
    // folder somebody else may have chosen.
    EXPECT_TRUE(instance.socketPath().isEmpty());
    EXPECT_FALSE(instance.listen());
}

TEST(SingleInstance, openFolderIsClosedToOthers)
{
    ScratchAppHome home;
    const QString folder =
        home.runtimePath() + QLatin1Char('/') + OrvaneSingleInstance::kDefaultName;
    ASSERT_TRUE(QDir().mkpath(folder));
    // Set with chmod because the permissions given by mkpath() depend on the umask. Unlike a link,
    // a real folder that is too open is kept and closed to others.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    OrvaneSingleInstance instance;
    EXPECT_FALSE(instance.socketPath().isEmpty());
    struct stat info
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(SingleInstance, messageFraming)
{
    const QStringList arguments = {"a", "", "ünïcode", "orvane://1/x?y=z"};
    const QByteArray message = OrvaneSingleInstance::encodeArguments(arguments);

    struct Case
    {
        const char* name;
        QByteArray buffer;
        bool complete;
        bool invalid;
    };
    QByteArray huge(4, '\0');
    // The four length bytes are read with the highest first, so this claims 0x7f000000, or
    // 2130706432 bytes. It must be refused from the length alone, without waiting for the rest.
    huge[0] = '\x7f'; // a length far beyond the limit
    QByteArray extra = message + "x";
    // The payload's own structure claims far more than the message holds, or is no list of
    // texts.
    auto framed = [](const QByteArray& payload) {
        QByteArray frame(4, '\0');
        // One byte holds the length, which is enough for these short payloads: "[1, 2]" gets the
        // header 0, 0, 0, 6. The frame itself is then correct and the fault lies in the payload.
        frame[3] = char(payload.size());
        return frame + payload;
    };
    const QByteArray damaged = framed("[\"a\", \"b");
    const QByteArray notTexts = framed("[1, 2]");
    const QByteArray notAList = framed("{\"a\": \"b\"}");
    // Both flags false means that more bytes are needed, as for a message cut short. Invalid means
    // that no further bytes could make it good.
    const QList<Case> cases = {
        {"whole", message, true, false},
        {"lengthOnly", message.left(4), false, false},
        {"halfway", message.left(message.size() / 2), false, false},
        {"tooLong", huge, false, true},
        {"trailingBytes", extra, false, true},
        {"damagedList", damaged, false, true},
        {"notTexts", notTexts, false, true},
        {"notAList", notAList, false, true},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        bool complete = false;
        bool invalid = false;
        const QStringList decoded =
            OrvaneSingleInstance::decodeArguments(testCase.buffer, complete, invalid);
        EXPECT_EQ(complete, testCase.complete);
        EXPECT_EQ(invalid, testCase.invalid);
        if (testCase.complete) {
            EXPECT_EQ(decoded, arguments);
        }
    }
}

} // namespace

namespace {

TEST(SingleInstance, aSecondStartNeverRunsBesideABusyInstance)
{
    ScratchAppHome home;
    UserDefaults defaults(home.defaultsPath());
    OrvaneSingleInstance running;
    ASSERT_TRUE(running.listen());
    // The second start's delegate waits on this thread, which so does not serve the
    // socket meanwhile: the running instance is busy.
    orvane_macosAppDelegate::Environment environment;
    environment.userDefaults = &defaults;
    environment.useSystemTray = false;
    environment.installFactories = false;
    // Kept short, since the test sits out the whole wait.
    environment.handOverTimeoutMs = 200;
    orvane_macosAppDelegate second(std::move(environment));
    // The value is the exit code for the second start. It must give up with 1 and not take the
    // silent socket for one left behind.
    EXPECT_EQ(second.handOverToRunningInstance({QStringLiteral("orvane://1/a")}), 1);
    EXPECT_TRUE(running.isListening());
}

} // namespace

namespace {

// Sets an environment variable (or unsets it, for none) and puts it back afterwards.
class EnvironmentValue
{
public:
    // The earlier value is saved by the initialisers, before the body changes the variable.
    EnvironmentValue(const char* name, const std::optional<QString>& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_previous(qgetenv(name))
    {
        if (value)
            qputenv(m_name, QFile::encodeName(*value));
        else
            qunsetenv(m_name);
    }
    ~EnvironmentValue()
    {
        // An unset variable and an empty one both read as an empty value, so the separate flag
        // decides which of the two is restored.
        if (m_had)
            qputenv(m_name, m_previous);
        else
            qunsetenv(m_name);
    }

private:
    // The pointer is kept and the text is not copied, so the name must outlive the object, as a
    // string literal does.
    const char* m_name;
    bool m_had;
    QByteArray m_previous;
};

TEST(SingleInstance, anUnusableRuntimeFolderFallsBackToAPrivateFolderOfItsOwn)
{
    ScratchAppHome home;
    // Declared after the scratch home, so TMPDIR is put back before that home goes away.
    const EnvironmentValue temporary("TMPDIR", home.path() + QStringLiteral("/tmp"));
    ASSERT_TRUE(QDir().mkpath(home.path() + QStringLiteral("/tmp")));
    const QString file = home.path() + QStringLiteral("/a-file");
    QFile(file).open(QIODevice::WriteOnly);
    const QString locked = home.path() + QStringLiteral("/locked");
    ASSERT_TRUE(QDir().mkpath(locked));
    ::chmod(QFile::encodeName(locked).constData(), 0500);
    struct Case
    {
        const char* name;
        // No value unsets the variable, while an empty text sets it to nothing. Both must lead to
        // the fallback.
        std::optional<QString> runtime;
    };
    const Case cases[] = {
        {"unset", std::nullopt},  {"empty", QString()},
        {"a plain file", file},   {"relative", QStringLiteral("runtime")},
        {"not writable", locked},
    };
    const QString fallback = OrvaneSingleInstance::fallbackRuntimeFolder();
    EXPECT_EQ(fallback,
              home.path() + QStringLiteral("/tmp/orvane-runtime-") + QString::number(::getuid()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (QLatin1String(c.name) == QLatin1String("not writable") && ::geteuid() == 0) {
            // Every folder is writable to root.
            continue;
        }
        // Must stand before the instance is made, which looks for its folder under this setting.
        // It is undone at the end of each pass.
        const EnvironmentValue runtime("XDG_RUNTIME_DIR", c.runtime);
        OrvaneSingleInstance instance;
        EXPECT_EQ(instance.socketPath(), fallback + QLatin1Char('/') +
                                             OrvaneSingleInstance::kDefaultName +
                                             QStringLiteral("/instance"));
        struct stat info
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(fallback).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        // The application starts: it becomes the running instance.
        UserDefaults defaults(home.defaultsPath());
        orvane_macosAppDelegate::Environment environment;
        environment.userDefaults = &defaults;
        environment.useSystemTray = false;
        environment.installFactories = false;
        orvane_macosAppDelegate delegate(std::move(environment));
        // No value means there was nobody to hand over to and start-up goes on, in contrast to the
        // exit code a busy instance leads to.
        EXPECT_EQ(delegate.handOverToRunningInstance({}), std::nullopt);
    }
    ::chmod(QFile::encodeName(locked).constData(), 0700);
}

} // namespace
