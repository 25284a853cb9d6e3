#pragma once

#include "platform/UserPrompt.h"

// The product's prompt backend: application-modal message boxes showing plain text only.
class MessageBoxPrompt : public UserPromptBackend
{
public:
    void showAlert(const QString& title, const QString& informativeText) override;
    // Escape or closing the box chooses the last button.
    int askQuestion(const QString& title, const QString& informativeText,
                    const QStringList& buttonTitles) override;
};
