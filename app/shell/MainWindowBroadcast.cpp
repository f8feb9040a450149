#include "app/shell/MainWindow.h"

#include "engine/broadcast/BroadcastServer.h"

void MainWindow::configureBroadcast() {}
juce::String MainWindow::goLive() { return {}; }
juce::String MainWindow::stopLive() { return {}; }

// The local stream always runs at the main device's rate, in stereo, on port 8000.
bool MainWindow::startLocalBroadcast()
{
    if (broadcast == nullptr)
        return false;
    return broadcast->start(sampleRate > 0.0 ? sampleRate : 48000.0, 2, localBroadcastPort);
}
