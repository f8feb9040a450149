#include "app/shell/MainWindow.h"

#include "engine/broadcast/BroadcastServer.h"
#include "engine/foundation/AppSettings.h"

// Configuring always ends live stations: the new settings apply from the next go-live.
void MainWindow::configureBroadcast()
{
    if (broadcast == nullptr)
        return;
    auto& settings = zorvan::appSettings();
    broadcast->bitrate = settings.getIntValue("broadcastBitrate", 192);
    broadcast->hlsEnabled = settings.getBoolValue("broadcastHls", false);
    broadcast->stopAllLive();
}

// Stations without a source password are handed over too; the server does not dial them
// and their status says why.
juce::String MainWindow::goLive()
{
    juce::String text;
    if (broadcast == nullptr)
        text = "broadcast unavailable";
    else
    {
        const auto stations = zorvan::BroadcastServer::readDestinationsFromSettings();
        juce::StringArray ready, withoutPassword;
        for (const auto& station : stations)
        {
            if (!station.enabled || station.host.isEmpty())
                continue;
            if (station.password.isNotEmpty())
                ready.add(station.describe());
            else
                withoutPassword.add(station.describe());
        }

        if (ready.isEmpty())
            text = withoutPassword.isEmpty() ? juce::String("no station set up - Audio, Broadcast destinations")
                                             : "no source password for " + withoutPassword.joinIntoString(", ");
        else if (!broadcast->running.load() && !startLocalBroadcast())
            text = "could not start the broadcast";
        else
        {
            broadcast->setDestinations(stations);
            broadcast->goLiveEverywhere();
            text = "going live on " + ready.joinIntoString(", ") + " - asked for explicitly";
            if (!withoutPassword.isEmpty())
                text << "; no password for " << withoutPassword.joinIntoString(", ");
        }
    }
    juce::Logger::writeToLog("broadcast: " + text);
    return text;
}

juce::String MainWindow::stopLive()
{
    if (broadcast == nullptr)
        return "broadcast unavailable";
    broadcast->stopAllLive();
    juce::Logger::writeToLog("broadcast: taken off air");
    return "off air";
}

// The local stream always runs at the main device's rate, in stereo, on port 8000.
bool MainWindow::startLocalBroadcast()
{
    if (broadcast == nullptr)
        return false;
    return broadcast->start(sampleRate > 0.0 ? sampleRate : 48000.0, 2, localBroadcastPort);
}
