// Drags out to a file manager: the dragged items are downloaded into a staging folder when
// the drop target first asks for the drag's files, and handed over as file URLs.
#include "browser/controller/OrvaneBrowserController.h"

#include <algorithm>

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>

#include "platform/ServerText.h"
#include "platform/UserPrompt.h"
#include "platform/Workspace.h"
#include "services/OrvaneUtilities.h"
#include "tree/nodes/OrvaneNode.h"
#include "browser/requests/OrvaneDownloadGroup.h"

namespace {

using GroupPtr = std::shared_ptr<OrvaneDownloadGroup>;

constexpr int kDialogSteps = 1000;
// Short drags stage without the dialog flashing by.
constexpr int kDialogDelayMs = 400;
constexpr int kPollIntervalMs = 50;

bool allEnded(const std::vector<GroupPtr>& groups)
{
    return std::all_of(groups.begin(), groups.end(),
                       [](const GroupPtr& group) { return group->hasEnded(); });
}

bool confirmDirectory(OrvaneNode& node)
{
    const QString text =
        QStringLiteral("'%1' is a directory, do you want to download its contents?")
            .arg(node.displayName());
    return UserPrompt::question(QStringLiteral("Download directory"), text,
                                {QStringLiteral("OK"), QStringLiteral("Cancel")}) == 0;
}

} // namespace

QString OrvaneBrowserController::dragOutDirectory()
{
    return QDir(Workspace::cachesDirectory()).filePath(QStringLiteral("drag-out"));
}

void OrvaneBrowserController::removeStaleStagingFolders()
{
    // Another running instance may still be handing a fresh folder to a file manager; one
    // untouched for a day is no drag's any more.
    const QDateTime staleBefore = QDateTime::currentDateTimeUtc().addSecs(-kStaleStagingSeconds);
    const QDir folder(dragOutDirectory());
    const QFileInfoList entries =
        folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // Not followed: a link is removed as a link.
        if (entry.isSymLink() || !entry.isDir()) {
            QFile::remove(entry.filePath());
            continue;
        }
        if (entry.lastModified().toUTC() < staleBefore) QDir(entry.filePath()).removeRecursively();
    }
}

void OrvaneBrowserController::removeOwnStagingFolders()
{
    for (const QString& folder : std::as_const(m_stagingFolders))
        QDir(folder).removeRecursively();
    m_stagingFolders.clear();
}

QList<QUrl> OrvaneBrowserController::stageDraggedItems(const std::vector<OrvaneNodePtr>& nodes,
                                                       const QString& token)
{
    if (nodes.empty()) return {};
    const std::optional<QString> folder = OrvaneUtilities::safeLocalPath(dragOutDirectory(), token);
    if (!folder) return {};
    QString error;
    if (!OrvaneUtilities::safeCreateDirectory(*folder, &error)) {
        OrvaneUtilities::fileActionFailedAlertWithTitle(
            QStringLiteral("Create Directory Error"),
            QStringLiteral("Cannot create directory at '%1'").arg(*folder),
            error.isEmpty() ? std::nullopt : std::optional<QString>(error));
        return {};
    }
    m_stagingFolders.append(*folder);

    // One group per item, in drag order; a declined pseudo-directory has none.
    std::vector<GroupPtr> groups(nodes.size());
    std::vector<GroupPtr> started;
    QString firstName; // of the first item staged
    const QPointer<OrvaneBrowserController> self(this);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const OrvaneNodePtr& node = nodes[i];
        if (node->kind() == OrvaneNode::Kind::Subdir && !confirmDirectory(*node)) continue;
        if (!self) return {};
        groups[i] = OrvaneDownloadGroup::create();
        started.push_back(groups[i]);
        if (firstName.isEmpty()) firstName = node->displayName();
        downloadNode(node,
                     {.toDirectory = *folder,
                      .withNewFileName = std::nullopt,
                      .version = std::nullopt,
                      .checkIfExists = false},
                     groups[i]);
    }

    const QString label =
        started.size() == 1
            ? QStringLiteral("Downloading '%1' for the drop…").arg(firstName)
            : QStringLiteral("Downloading %1 items for the drop…").arg(started.size());
    const bool completed = waitForStaging(started, label);
    if (!self) return {};

    QList<QUrl> urls;
    if (completed) {
        for (const GroupPtr& group : groups) {
            if (!group || !group->succeeded()) continue;
            const QString path = *group->localPath();
            if (OrvaneUtilities::itemExists(QFileInfo(path)))
                urls.append(QUrl::fromLocalFile(path));
        }
    }
    if (urls.isEmpty()) {
        // Nothing to hand over: the folder and whatever arrived go at once.
        QDir(*folder).removeRecursively();
        m_stagingFolders.removeAll(*folder);
    }
    return urls;
}

bool OrvaneBrowserController::waitForStaging(const std::vector<GroupPtr>& groups,
                                             const QString& label)
{
    if (allEnded(groups)) return true;

    // Owned here; a QPointer because the window, its parent, could go while the loop runs.
    const QPointer<QProgressDialog> dialog =
        new QProgressDialog(QString(), QStringLiteral("Cancel"), 0, kDialogSteps, this);
    dialog->setLabel(ServerText::label(label));
    dialog->setWindowTitle(QStringLiteral("Drag and Drop"));
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(kDialogDelayMs);
    dialog->setMinimumWidth(360);
    dialog->setValue(0);

    QEventLoop loop;
    bool cancelled = false;
    connect(dialog, &QProgressDialog::canceled, &loop, [&cancelled, &groups] {
        cancelled = true;
        // The loop still waits for the stops, so that nothing writes into the folder
        // after it is removed.
        for (const GroupPtr& group : groups)
            group->cancel();
    });
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    QTimer poll;
    poll.setInterval(kPollIntervalMs);
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (allEnded(groups)) {
            loop.quit();
            return;
        }
        if (!dialog || cancelled) return;
        quint64 total = 0;
        quint64 current = 0;
        std::size_t ended = 0;
        for (const GroupPtr& group : groups) {
            const auto [groupTotal, groupCurrent] = group->bytes();
            total += groupTotal;
            current += groupCurrent;
            if (group->hasEnded()) ++ended;
        }
        const double done =
            total > 0 ? double(current) / double(total) : double(ended) / double(groups.size());
        dialog->setValue(std::clamp(int(done * kDialogSteps), 0, kDialogSteps - 1));
    });
    poll.start();
    loop.exec();
    if (dialog) delete dialog.data();
    return !cancelled;
}
