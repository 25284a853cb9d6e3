/*
 * Forwards each panel request to one replaceable backend shared by the process. Qt file dialogs
 * are the fallback, created on first use. A mutex guards the backend pointer but is not held while
 * a panel is open.
 */
#include "platform/FilePanel.h"

#include <mutex>

#include <QDir>
#include <QFileDialog>

namespace {

class FileDialogPanel : public FilePanelBackend
{
public:
    std::optional<QString> saveFile(const QString& title, const QString& proposedName) override
    {
        // A bare name lands in the home folder: "a.txt" becomes "/home/u/a.txt" when that is
        // "/home/u".
        const QString proposed = QDir(QDir::homePath()).filePath(proposedName);
        const QString path = QFileDialog::getSaveFileName(nullptr, title, proposed);
        if (path.isEmpty()) return std::nullopt;
        return path;
    }

    std::optional<QString> chooseFolder(const QString& title) override
    {
        const QString path = QFileDialog::getExistingDirectory(nullptr, title, QDir::homePath(),
                                                               QFileDialog::ShowDirsOnly);
        if (path.isEmpty()) return std::nullopt;
        return path;
    }
};

std::mutex s_backendMutex;
std::shared_ptr<FilePanelBackend> s_backend; // guarded by s_backendMutex; null: file dialogs

} // namespace

std::optional<QString> FilePanel::saveFile(const QString& title, const QString& proposedName)
{
    // The returned shared pointer keeps the backend alive until the panel closes, even if
    // setBackend() replaces it meanwhile.
    return backend()->saveFile(title, proposedName);
}

std::optional<QString> FilePanel::chooseFolder(const QString& title)
{
    return backend()->chooseFolder(title);
}

void FilePanel::setBackend(std::shared_ptr<FilePanelBackend> backend)
{
    std::lock_guard lock(s_backendMutex);
    s_backend = std::move(backend);
}

std::shared_ptr<FilePanelBackend> FilePanel::backend()
{
    std::lock_guard lock(s_backendMutex);
    // Checked under the lock, so concurrent first callers get the same backend.
    if (!s_backend) s_backend = std::make_shared<FileDialogPanel>();
    return s_backend;
}
