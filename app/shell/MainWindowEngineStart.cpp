#include "app/shell/MainWindow.h"

void MainWindow::startEngine() {}
void MainWindow::chooseAndOpenMainDevice() {}
void MainWindow::openSecondDevice() {}
void MainWindow::setUpStreamCardAndStations() {}
void MainWindow::restoreInputs() {}
void MainWindow::restoreRouting() {}
bool MainWindow::loadFirstAvailableTrack() { return false; }
