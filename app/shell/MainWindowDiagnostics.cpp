#include "app/shell/MainWindow.h"

void MainWindow::timerCallback() {}
void MainWindow::logDriftLine() {}
void MainWindow::logDvsLine() {}
void MainWindow::logMainLine(float, float, int) {}
