// scripts/run in a copy of the source tree whose build, set-up, application and demo
// service are stand-ins that record what the script gave them.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Makes the parent folders first, since opening a file does not create them. A failed open ends
// just this function, and the caller carries on.
void writeScript(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Gives an empty string for a file that cannot be opened, so a record that was not written fails
// the comparison. Trimming takes off the newline that umask and echo add: a line of 0022 reads as
// "0022".
QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

class RunScriptTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        QFile script(QStringLiteral(ORVANE_SOURCE_DIR "/scripts/run"));
        ASSERT_TRUE(script.open(QIODevice::ReadOnly));
        writeScript(path("scripts/run"), script.readAll());
        writeScript(path("scripts/setup-deps"), "#!/bin/sh\nexit 0\n");
        writeScript(path("bin/cmake"), "#!/bin/sh\nexit 0\n");
        // A call whose first argument is --print-server-urls exits before the umask is written, so
        // app-umask appears just for a plain start.
        writeScript(path("build/app/orvane"), "#!/bin/sh\n"
                                              "[ \"$1\" = --print-server-urls ] && exit 0\n"
                                              "umask > \"$RECORD/app-umask\"\n");
        // Appends the port, so a second try on another port would add a line and no longer compare
        // equal to 47815. With PORT_TAKEN set it fails as a busy port would make it; otherwise it
        // prints its banner and stays alive for 60 seconds.
        writeScript(path("build/tests/service/orvane-test-service"),
                    "#!/bin/sh\n"
                    "while [ $# -gt 0 ]; do [ \"$1\" = --port ] && port=$2; shift; done\n"
                    "echo \"$port\" >> \"$RECORD/service-ports\"\n"
                    "umask > \"$RECORD/service-umask\"\n"
                    "if [ -n \"$PORT_TAKEN\" ]; then\n"
                    "    echo \"cannot listen on 127.0.0.1:$port\" >&2; exit 1\n"
                    "fi\n"
                    "echo \"Orvane test service listening on http://127.0.0.1:$port\"\n"
                    "echo '  demo user: demo-user'\n"
                    "echo '  demo token: demo-token'\n"
                    "exec sleep 60\n");
        QDir().mkpath(path("record"));
    }
    QString path(const QString& relative) const { return m_root.filePath(relative); }

    // Runs the script under the umask 022 of a usual session; gives its exit status.
    int run(bool portTaken)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PATH", path("bin") + ":" + environment.value("PATH"));
        environment.insert("HOME", path("home"));
        environment.insert("XDG_DATA_HOME", path("data"));
        environment.insert("RECORD", path("record"));
        environment.remove("ORVANE_BUILD_DIR");
        if (portTaken) environment.insert("PORT_TAKEN", "1");
        process.setProcessEnvironment(environment);
        // The script's path arrives as $0, and exec replaces the shell, so the exit status is the
        // script's own.
        process.start("/bin/sh", {"-c", "umask 022; exec \"$0\"", path("scripts/run")});
        EXPECT_TRUE(process.waitForFinished(30000));
        m_out = QString::fromUtf8(process.readAllStandardOutput());
        m_err = QString::fromUtf8(process.readAllStandardError());
        // -1 lies outside the 0 to 255 of a normal exit, so a crash cannot pass for a status of
        // the script.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QTemporaryDir m_root;
    QString m_out;
    QString m_err;
};

} // namespace

TEST_F(RunScriptTest, TheApplicationRunsWithTheUsersUmaskAndTheBannerSaysToTickManual)
{
    ASSERT_EQ(run(false), 0) << m_err.toStdString();
    EXPECT_EQ(readAll(path("record/app-umask")), "0022");
    EXPECT_EQ(readAll(path("record/service-umask")), "0077");
    struct stat data = {};
    ASSERT_EQ(::stat(QFile::encodeName(path("data/orvane/demo-service")).constData(), &data), 0);
    // The mask drops the file type bits. A folder made with 0777 under umask 0077 gets 0777 &
    // ~0077 = 0700.
    EXPECT_EQ(data.st_mode & 0777, 0700u);
    EXPECT_TRUE(m_out.contains("tick \"Log in with a user identifier and token\" first"))
        << m_out.toStdString();
    EXPECT_TRUE(m_out.contains("server  http://127.0.0.1:47815")) << m_out.toStdString();
    EXPECT_TRUE(m_out.contains("token   demo-token")) << m_out.toStdString();
}

TEST_F(RunScriptTest, ATakenPortStopsWithAMessageInsteadOfMoving)
{
    EXPECT_EQ(run(true), 1);
    EXPECT_EQ(readAll(path("record/service-ports")), "47815");
    EXPECT_FALSE(QFile::exists(path("record/app-umask"))) << "the application must not start";
    EXPECT_TRUE(m_err.contains("cannot use its port 47815")) << m_err.toStdString();
    EXPECT_TRUE(m_err.contains("ss -ltnp 'sport = :47815'")) << m_err.toStdString();
}
