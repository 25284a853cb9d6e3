/*
 * Answers file-panel calls from a queue instead of showing a panel. Both panel kinds share that
 * queue, so answers have to be added in the order the panels will be asked for.
 */
#include "ScriptedFilePanel.h"

std::shared_ptr<ScriptedFilePanel> ScriptedFilePanel::install()
{
    auto panel = std::make_shared<ScriptedFilePanel>();
    FilePanel::setBackend(panel);
    return panel;
}

void ScriptedFilePanel::addAnswer(std::optional<QString> path)
{
    std::lock_guard lock(m_mutex);
    m_answers.push_back({path.has_value(), path.value_or(QString())});
}

std::vector<ScriptedFilePanel::Shown> ScriptedFilePanel::shown() const
{
    std::lock_guard lock(m_mutex);
    return m_shown;
}

// Called with m_mutex already held; locking again here would deadlock. An empty queue counts as a
// cancelled panel.
std::optional<QString> ScriptedFilePanel::next()
{
    if (m_answers.empty()) return std::nullopt;
    const auto [chosen, path] = m_answers.front();
    m_answers.pop_front();
    if (!chosen) return std::nullopt;
    return path;
}

std::optional<QString> ScriptedFilePanel::saveFile(const QString& title, const QString& proposedName)
{
    std::lock_guard lock(m_mutex);
    // Recorded before the answer is taken, so cancelled panels are listed too.
    m_shown.push_back({true, title, proposedName});
    return next();
}

std::optional<QString> ScriptedFilePanel::chooseFolder(const QString& title)
{
    std::lock_guard lock(m_mutex);
    m_shown.push_back({false, title, QString()});
    return next();
}
