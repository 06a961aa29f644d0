// The command line, parsed into the option storage of the lowest layer.
#pragma once

#include "platform/options.h"

// Parses argv with getopt and "DEf:h0:1:2:3:r:p:"; -h prints the usage text
// and ends the process with status 0.
void scan_command_line(int argc, char **argv);
