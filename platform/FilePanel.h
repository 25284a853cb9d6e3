#pragma once

#include <memory>
#include <optional>

#include <QString>

// What shows the file panels; the product uses file dialogs, tests a scripted backend.
class FilePanelBackend
{
public:
    virtual ~FilePanelBackend() = default;
    // GUI thread. The chosen path, none when the user cancelled.
    virtual std::optional<QString> saveFile(const QString& title, const QString& proposedName) = 0;
    virtual std::optional<QString> chooseFolder(const QString& title) = 0;
};

// Modal panels that ask for a local path. GUI thread only.
class FilePanel
{
public:
    // Where to save one file, with proposedName in the name field; the panel itself asks
    // before a file is replaced.
    static std::optional<QString> saveFile(const QString& title, const QString& proposedName);
    // A folder (folders only; new folders can be made in the panel).
    static std::optional<QString> chooseFolder(const QString& title);

    // nullptr restores the file-dialog backend.
    static void setBackend(std::shared_ptr<FilePanelBackend> backend);
    static std::shared_ptr<FilePanelBackend> backend();
};
