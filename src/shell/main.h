// The process entry's own question.
#pragma once

// A start from the desktop (through our desktop entry), which opens the debug
// console when the debugger is entered.
bool started_from_desktop();
