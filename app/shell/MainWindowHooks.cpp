#include "app/shell/MainWindow.h"

#include "app/view/PerformanceView.h"
#include "engine/devices/AudioDeviceManager.h"

void MainWindow::fillDeviceHooks() {}
void MainWindow::fillBroadcastHooks() {}
void MainWindow::fillPasswordRigAndCaptureHooks() {}
void MainWindow::fillMasterDeckHook() {}
void MainWindow::fillRoutingHooks() {}
void MainWindow::fillLoadAndDvsHooks() {}

int MainWindow::deviceIdNamed(const juce::String& name) const
{
    if (deviceManager == nullptr)
        return -1;
    for (const auto& device : deviceManager->getDevices())
        if (device.name == name)
            return device.id;
    return -1;
}
