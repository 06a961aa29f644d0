// The command line, parsed into the option storage of the lowest layer.
#pragma once

#include <string>

#include "platform/options.h"

// Parses argv with getopt and "DEf:h0:1:2:3:r:p:s:"; -h prints the usage text
// and ends the process with status 0.
void scan_command_line(int argc, char **argv);

// Whether the last scan set the path of option '0'..'3', 'r' or 'p'.
bool path_option_given(char option);

// Relative paths given on the command line mean what the user typed: a
// file in the folder the user started in, and one in the data folder only
// when it is not there. Paths that were not given (the defaults) stay
// relative, to be found in the data folder, the working directory. Ends the
// process with status 1 when an absolute path would not fit its buffer.
void resolve_given_paths(const std::string &start_folder, const std::string &data_folder);
