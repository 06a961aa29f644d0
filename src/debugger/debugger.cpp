// Debugger command loop.
#include "debugger/debugger.h"

void activate_debugger() {}
