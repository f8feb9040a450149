/*
 * Fixed answers with no state behind them, so calls may come in any order.
 */
#include "engine/foundation/ConsoleWindow.h"

namespace zorvan::consoleWindow
{
bool isOurs()
{
    return false;
}
bool isVisible()
{
    return false;
}
void show() {}
void hide() {}
void setVisible(bool) {}
void hideAtStartup() {}
} // namespace zorvan::consoleWindow
