/*
 * Takes the place of real prompts: calls are recorded and return at once, with answers taken from
 * a queue. Every access locks the same mutex, and the getters return copies, so a test can inspect
 * them while other threads go on asking. An Installer swaps the backend in and out around a test.
 */
#include "ScriptedPrompt.h"

// The previous backend is read before the body replaces it, so the destructor can put it back.
ScriptedPrompt::Installer::Installer()
    : m_prompt(std::make_shared<ScriptedPrompt>()), m_previous(UserPrompt::backend())
{
    UserPrompt::setBackend(m_prompt);
}

ScriptedPrompt::Installer::~Installer()
{
    UserPrompt::setBackend(m_previous);
}

void ScriptedPrompt::showAlert(const QString& title, const QString& informativeText)
{
    std::lock_guard lock(m_mutex);
    m_alerts.push_back({title, informativeText});
}

int ScriptedPrompt::askQuestion(const QString& title, const QString& informativeText,
                                const QStringList& buttonTitles)
{
    std::lock_guard lock(m_mutex);
    int answer = m_defaultAnswer;
    // Each question uses up one answer. After addAnswers({1, 0}) the first question gets 1, the
    // second 0, and the third the default.
    if (!m_answers.empty()) {
        answer = m_answers.front();
        m_answers.pop_front();
    }
    // The answer is stored with the question, so a test can see which one each question got.
    m_questions.push_back({title, informativeText, buttonTitles, answer});
    return answer;
}

void ScriptedPrompt::addAnswers(std::initializer_list<int> answers)
{
    std::lock_guard lock(m_mutex);
    m_answers.insert(m_answers.end(), answers.begin(), answers.end());
}

void ScriptedPrompt::setDefaultAnswer(int answer)
{
    std::lock_guard lock(m_mutex);
    m_defaultAnswer = answer;
}

int ScriptedPrompt::defaultAnswer() const
{
    std::lock_guard lock(m_mutex);
    return m_defaultAnswer;
}

std::vector<ScriptedPrompt::Alert> ScriptedPrompt::alerts() const
{
    std::lock_guard lock(m_mutex);
    return m_alerts;
}

std::vector<ScriptedPrompt::Question> ScriptedPrompt::questions() const
{
    std::lock_guard lock(m_mutex);
    return m_questions;
}

int ScriptedPrompt::alertCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_alerts.size());
}

int ScriptedPrompt::questionCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_questions.size());
}

// The default answer is kept; only the queue and the records are emptied.
void ScriptedPrompt::clear()
{
    std::lock_guard lock(m_mutex);
    m_answers.clear();
    m_alerts.clear();
    m_questions.clear();
}
