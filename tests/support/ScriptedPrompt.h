#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include <QString>
#include <QStringList>

#include "platform/UserPrompt.h"

// A prompt backend for tests: records every alert and question and answers questions from
// a scripted queue of button indices (defaultAnswer() once the queue is empty). Thread-safe.
class ScriptedPrompt : public UserPromptBackend
{
public:
    struct Alert
    {
        QString title;
        QString text;
    };
    struct Question
    {
        QString title;
        QString text;
        QStringList buttonTitles;
        int answer = 0;
    };

    // Installs a fresh ScriptedPrompt as the UserPrompt backend for its lifetime and puts
    // the previous backend back afterwards.
    class Installer
    {
    public:
        Installer();
        ~Installer();
        Installer(const Installer&) = delete;
        Installer& operator=(const Installer&) = delete;

        ScriptedPrompt& prompt() const { return *m_prompt; }
        ScriptedPrompt* operator->() const { return m_prompt.get(); }

    private:
        std::shared_ptr<ScriptedPrompt> m_prompt;
        std::shared_ptr<UserPromptBackend> m_previous;
    };

    void showAlert(const QString& title, const QString& informativeText) override;
    int askQuestion(const QString& title, const QString& informativeText,
                    const QStringList& buttonTitles) override;

    // Answers, in order, for the next questions.
    void addAnswers(std::initializer_list<int> answers);
    void setDefaultAnswer(int answer);
    int defaultAnswer() const;

    std::vector<Alert> alerts() const;
    std::vector<Question> questions() const;
    int alertCount() const;
    int questionCount() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::deque<int> m_answers;         // guarded by m_mutex
    int m_defaultAnswer = 0;           // guarded by m_mutex
    std::vector<Alert> m_alerts;       // guarded by m_mutex
    std::vector<Question> m_questions; // guarded by m_mutex
};
