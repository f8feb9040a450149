#pragma once

namespace zorvan::consoleWindow
{
// The program owns no console window on this platform: standard output belongs to
// whatever started it. isOurs() and isVisible() answer false and the other four do
// nothing; callers pick their texts and menu items from isOurs().
bool isOurs();
bool isVisible();
void show();
void hide();
void setVisible(bool shouldBeVisible);
void hideAtStartup();
} // namespace zorvan::consoleWindow
