#pragma once

#include <array>
#include <string>

namespace zorvan::testkit
{
// Asks the top-level window with this title to close, the way a window manager's close
// button does (a WM_DELETE_WINDOW message). False when no such window is on the display.
bool requestWindowClose(const std::string& title);

// Sends a client message of the named type, with these five 32-bit data items, to the
// window with this title, as another client on the display would. False when no such
// window is on the display.
bool sendClientMessage(const std::string& title, const std::string& messageType, const std::array<long, 5>& data);
} // namespace zorvan::testkit
