#pragma once

#include <functional>

#include <QByteArray>

class QLabel;
class QString;

// Spins the GUI thread's event loop until condition() holds or timeoutMs passed; returns
// the final value of condition(). Call on the GUI thread.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

// Spins the GUI thread's event loop for about ms milliseconds.
void processEventsFor(int ms);

// Runs the application's event loop as main() does, calling whileRunning from inside it
// first; gives the loop's exit status, 99 when nothing ended it within timeoutMs.
int runApplicationUntilExit(const std::function<void()>& whileRunning, int timeoutMs = 15000);

// Whether the label draws its text as typed, that is as the same label does in plain-text
// format: names from the service that look like markup must still show as names.
bool drawsTextAsTyped(QLabel& label);

// A file's whole contents; empty when it cannot be read.
QByteArray fileBytes(const QString& path);
