#pragma once

#include <string>
#include <vector>

// Text conversion of the host's command line, free of the Win32 API so it
// can be checked on any system (wchar_t is UTF-16 on Windows).

// UTF-8 of a NUL-terminated UTF-16 text. None, and text that is not valid
// UTF-16 (such as an unpaired surrogate), give the empty string.
std::string wideToUtf8(const char16_t* utf16);

// The program's arguments as UTF-8 from the system's split of the command
// line: arguments 1 to count - 1 (argument 0, the program's path, is left
// out), each converted by wideToUtf8, so an argument that cannot be
// converted keeps its place as an empty string. No split (null) gives none.
std::vector<std::string> argumentsFromSplit(int count, const char16_t* const* arguments);
