#pragma once

#include <functional>

// Spins the GUI thread's event loop until condition() holds or timeoutMs passed; returns
// the final value of condition(). Call on the GUI thread.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

// Spins the GUI thread's event loop for about ms milliseconds.
void processEventsFor(int ms);
