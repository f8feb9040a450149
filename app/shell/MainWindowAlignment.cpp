#include "app/shell/MainWindow.h"

void MainWindow::recomputeMasterAlignment() {}
void MainWindow::ensureMasterReachable() {}
bool MainWindow::masterIsReachable() const { return false; }
juce::String MainWindow::applyRigProfile(int) { return {}; }
