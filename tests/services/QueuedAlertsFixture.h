#pragma once

#include <vector>

#include <gtest/gtest.h>

#include "support/ScriptedPrompt.h"

// A scripted prompt for tests whose code queues its alerts to the GUI thread, which is the
// test's own thread.
class QueuedAlertsFixture : public ::testing::Test
{
protected:
    // The alerts queued so far, once the GUI thread has shown them.
    std::vector<ScriptedPrompt::Alert> alertsShown();

    ScriptedPrompt::Installer m_prompt;
};
