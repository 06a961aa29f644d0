// The built-in debugger.
#pragma once

// ---- debugger.cpp ----

// The only way a debugger stop is requested.
void activate_debugger();
