#include "app/shell/MainWindow.h"

void MainWindow::configureBroadcast() {}
juce::String MainWindow::goLive() { return {}; }
juce::String MainWindow::stopLive() { return {}; }
bool MainWindow::startLocalBroadcast() { return false; }
