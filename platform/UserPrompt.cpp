/*
 * Passes alerts and questions to the current backend on the GUI thread. Both take their own shared
 * pointer first, so setBackend() can swap the backend without destroying one still in use.
 */
#include "platform/UserPrompt.h"

#include <mutex>

#include "platform/Dispatch.h"
#include "platform/MessageBoxPrompt.h"

namespace {

std::mutex s_backendMutex;
std::shared_ptr<UserPromptBackend> s_backend; // guarded by s_backendMutex; null: message boxes

} // namespace

void UserPrompt::alert(const QString& title, const QString& informativeText)
{
    // The backend is taken now, so an alert goes where prompts went when it was raised.
    auto shown = backend();
    Dispatch::mainAsync(
        [shown, title, informativeText] { shown->showAlert(title, informativeText); });
}

int UserPrompt::question(const QString& title, const QString& informativeText,
                         const QStringList& buttonTitles)
{
    auto asked = backend();
    // Stands until askQuestion() replaces it: three titles give 2, none gives 0.
    int answer = buttonTitles.isEmpty() ? 0 : static_cast<int>(buttonTitles.size()) - 1;
    // Capturing by reference works because this call blocks; alert() returns early and must copy.
    Dispatch::mainSync([&] { answer = asked->askQuestion(title, informativeText, buttonTitles); });
    return answer;
}

void UserPrompt::setBackend(std::shared_ptr<UserPromptBackend> backend)
{
    std::lock_guard lock(s_backendMutex);
    s_backend = std::move(backend);
}

std::shared_ptr<UserPromptBackend> UserPrompt::backend()
{
    std::lock_guard lock(s_backendMutex);
    // Created under the lock, so simultaneous first callers share one backend.
    if (!s_backend) s_backend = std::make_shared<MessageBoxPrompt>();
    return s_backend;
}
