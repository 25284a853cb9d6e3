/*
 * Lets queued alerts run for a moment, then reads them from the prompt.
 */
#include "QueuedAlertsFixture.h"

#include "support/TestUtil.h"

std::vector<ScriptedPrompt::Alert> QueuedAlertsFixture::alertsShown()
{
    processEventsFor(20);
    return m_prompt->alerts();
}
