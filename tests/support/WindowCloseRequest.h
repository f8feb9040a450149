#pragma once

#include <string>

namespace zorvan::testkit
{
// Asks the top-level window with this title to close, the way a window manager's close
// button does (a WM_DELETE_WINDOW message). False when no such window is on the display.
bool requestWindowClose(const std::string& title);
} // namespace zorvan::testkit
