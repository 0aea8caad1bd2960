/*
 * Defines the icon id that host_window.cpp puts into the window class.
 */
#pragma once

#define IDI_APP_ICON 101
