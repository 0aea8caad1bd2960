/*
 * Opens a console for the process's output and turns the Windows command line into UTF-8 strings.
 */
#include "utils.h"

#include "command_line.h"

#include <windows.h>
#include <shellapi.h>

#include <io.h>

#include <cstdio>
#include <iostream>

void openDebugConsole() {
    if (!::AllocConsole()) return;
    FILE* unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout)) _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr)) _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
}

std::vector<std::string> collectCommandLineArguments() {
    int count = 0;
    wchar_t** split = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!split) return {};
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t holds UTF-16 on Windows");
    // The result holds its own strings, so the array from CommandLineToArgvW can be released
    // before returning.
    std::vector<std::string> arguments = argumentsFromSplit(count, reinterpret_cast<const char16_t* const*>(split));
    ::LocalFree(split);
    return arguments;
}
