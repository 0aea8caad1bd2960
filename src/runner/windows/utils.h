#pragma once

#include <string>
#include <vector>

// Gives the process a console of its own and points the standard streams
// at it; nothing happens when no console can be made.
void openDebugConsole();

// The program's command-line arguments as UTF-8 (argument 0 left out);
// none when the command line cannot be split.
std::vector<std::string> collectCommandLineArguments();
