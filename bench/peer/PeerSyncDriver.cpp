// One sync cycle of the client as a whole process: the account's daemon over a sync folder,
// run once, its state saved for the next run. The peer comparison times it beside rclone.
// Usage: PeerSyncDriver <sync folder> <service URL> <user> <token>; HOME and the XDG
// folders name where the client keeps its state. Exits 0 only when the cycle ended with
// both sides in step. Alerts go to the standard error (without a keyring one says that the
// token is kept only until the process ends).
#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include "SyncBenchSupport.h"
#include "services/archive/KeyedArchive.h"

namespace {
constexpr int kCycleTimeoutSeconds = 1800;
}

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: PeerSyncDriver <sync folder> <service URL> <user> <token>\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("OrvaneBench"));
    QCoreApplication::setApplicationName(QStringLiteral("orvane-peer-bench"));
    UserPrompt::setBackend(std::make_shared<syncbench::ConsolePrompt>());

    const QString syncRoot = QString::fromLocal8Bit(argv[1]);
    // The daemon keeps its state under the account's unique name: a later run is the same
    // account only with the same name, so the first run files it.
    const QString accountFile = QDir::home().filePath(QStringLiteral("peer-account"));
    const bool known = QFileInfo::exists(accountFile);
    OrvaneAccountPtr account;
    if (known) {
        const auto stored = KeyedArchive::unarchiveObjectWithFile(accountFile);
        account = stored.root ? OrvaneAccount::fromArchivedValue(*stored.root) : nullptr;
        if (!account) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(accountFile));
            return 1;
        }
    }
    account = syncbench::makeAccount(QStringLiteral("peer"), argv[2], argv[3], argv[4], syncRoot,
                                     account);
    if (!known && !KeyedArchive::archiveRootObject(account->archivedValue(), accountFile)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(accountFile));
        return 1;
    }
    OrvaneSyncDaemonPtr daemon = syncbench::makeDaemon(account, syncRoot);
    const auto cycle = syncbench::syncAndWait(daemon, kCycleTimeoutSeconds);
    if (!cycle) {
        std::fprintf(stderr, "the sync cycle did not end\n");
        return 1;
    }
    daemon->saveLocalStateNow();
    if (daemon->syncIncomplete()) {
        std::fprintf(stderr, "the sync cycle did not bring both sides in step\n");
        return 1;
    }
    return 0;
}
