#include "app/shell/MainWindow.h"

void MainWindow::advanceCueLoopTest()
{
    cueLoopTestActive = false;
}

void MainWindow::advancePitchTest()
{
    pitchTestActive = false;
}
