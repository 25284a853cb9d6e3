#pragma once

#include <memory>

#include <QString>
#include <QStringList>

// What actually shows alerts and questions; the product uses modal message boxes, tests a
// scripted recorder.
class UserPromptBackend
{
public:
    virtual ~UserPromptBackend() = default;
    // Called on the GUI thread.
    virtual void showAlert(const QString& title, const QString& informativeText) = 0;
    // Called on the GUI thread; returns the index of the chosen button.
    virtual int askQuestion(const QString& title, const QString& informativeText,
                            const QStringList& buttonTitles) = 0;
};

// Modal alerts and questions, callable from any thread. Texts are shown as plain text.
class UserPrompt
{
public:
    // Queues the alert (title, text, "OK") to the GUI thread and returns at once.
    static void alert(const QString& title, const QString& informativeText);
    // Asks on the GUI thread and blocks the caller until answered (directly when called on
    // the GUI thread). Returns the index of the chosen button in buttonTitles.
    static int question(const QString& title, const QString& informativeText,
                        const QStringList& buttonTitles);

    // nullptr restores the message-box backend.
    static void setBackend(std::shared_ptr<UserPromptBackend> backend);
    static std::shared_ptr<UserPromptBackend> backend();
};
