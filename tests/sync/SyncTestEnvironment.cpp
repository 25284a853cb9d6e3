#include <gtest/gtest.h>

#include "platform/UserPrompt.h"
#include "support/ScriptedPrompt.h"

namespace {

// Daemons finish work on their own threads after a test has let them go; an alert they
// queue then must never reach a real, modal message box. Each test's own scripted prompt
// goes on top of this one and puts it back.
class ScriptedPromptForTheRun : public ::testing::Environment
{
public:
    void SetUp() override { UserPrompt::setBackend(std::make_shared<ScriptedPrompt>()); }
};

const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(new ScriptedPromptForTheRun);

} // namespace
