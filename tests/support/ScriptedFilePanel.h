#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <QString>

#include "platform/FilePanel.h"

// A file-panel backend for tests: answers from a scripted queue of paths (none: the user
// cancelled) and records every panel shown. Installs itself for its lifetime.
class ScriptedFilePanel : public FilePanelBackend
{
public:
    struct Shown
    {
        bool save = false; // a save panel, else a folder panel
        QString title;
        QString proposedName;
    };

    static std::shared_ptr<ScriptedFilePanel> install();
    ~ScriptedFilePanel() override = default;

    void addAnswer(std::optional<QString> path);
    std::vector<Shown> shown() const;

    std::optional<QString> saveFile(const QString& title, const QString& proposedName) override;
    std::optional<QString> chooseFolder(const QString& title) override;

private:
    std::optional<QString> next();

    mutable std::mutex m_mutex;
    std::deque<std::pair<bool, QString>> m_answers; // chosen and path; guarded by m_mutex
    std::vector<Shown> m_shown;                   // guarded by m_mutex
};
