#include "app/shell/MainWindow.h"

#include "app/resources/Artwork.h"
#include "app/selftest/IdentifyJob.h"
#include "app/shell/SplashWindow.h"
#include "app/theme/Theme.h"
#include "app/view/PerformanceView.h"
#include "engine/broadcast/BroadcastServer.h"
#include "engine/broadcast/Recorder.h"
#include "engine/deck/DeckProcessor.h"
#include "engine/devices/AudioDeviceManager.h"
#include "engine/devices/RoutingMatrix.h"
#include "engine/foundation/StopAndJoin.h"
#include "engine/library/database/TrackLibrary.h"
#include "engine/mixer/FxUnit.h"
#include "engine/mixer/LineInput.h"
#include "engine/mixer/MicChannel.h"
#include "engine/mixer/MixerGraph.h"
#include "engine/sampler/Sampler.h"

namespace
{
// The splash lives on its own once shown; the window keeps only a weak reference for
// handing it over after construction.
juce::Component::SafePointer<SplashWindow> showSplash()
{
    const auto picture = juce::ImageFileFormat::loadFrom(zorvandeck_splash_png, (size_t)zorvandeck_splash_pngSize);
    if (!picture.isValid())
    {
        juce::Logger::writeToLog("splash: artwork failed to decode - starting without it");
        return {};
    }
    auto* splash = new SplashWindow(picture);
    splash->showCentred();
    return splash;
}
} // namespace

MainWindow::MainWindow(const juce::String& name)
    : DocumentWindow(name,
                     juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
                     DocumentWindow::allButtons, true)
{
    deviceManagerInTheMaking =
        std::async(std::launch::async, [] { return std::make_unique<zorvan::AudioDeviceManager>(); });
    auto splash = showSplash();

    buildEngine();
    openLibrary();

    readStartupSwitches();

    juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);
    view = std::make_unique<zorvan::PerformanceView>(*deck1, *deck2, *deck3, *deck4, *mixer, library.get(),
                                                     masterRecorder.get());
    if (const auto stemTrack = juce::SystemStats::getEnvironmentVariable("ZORVAN_STEM_TEST", {});
        stemTrack.isNotEmpty())
        juce::Logger::writeToLog("stems: " +
                                 view->separateStems(juce::File::getCurrentWorkingDirectory().getChildFile(stemTrack)));

    showTheMainScreen();

    if (splash != nullptr)
        splash->scheduleClose();

    postEngineStart();
}

// Posted, so that no device opens before the window is on screen; a window deleted
// before the message arrives never starts its engine.
void MainWindow::postEngineStart()
{
    juce::MessageManager::callAsync(
        [window = juce::WeakReference<MainWindow>(this)]
        {
            if (window != nullptr && window->engineStartPending)
            {
                window->engineStartPending = false;
                window->startEngine();
            }
        });
}

// The audio callback goes first: it reads the view's meters and every engine object, so
// nothing it touches may be deleted while a block can still run.
MainWindow::~MainWindow()
{
    // The identify test's job works on the library, which goes last.
    if (identifyJob != nullptr)
        zorvan::stopAndJoin(*identifyJob);
    stopTimer();
    if (deviceManagerInTheMaking.valid())
        deviceManagerInTheMaking.get(); // a window closed before its engine started
    if (deviceManager != nullptr)
    {
        deviceManager->stopAudio();
        deviceManager->setRenderCallback({});
    }
    clearContentComponent();
    view.reset();
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    stopEverything();
}

void MainWindow::stopEverything()
{
    if (broadcast != nullptr)
        broadcast->stop();
    if (masterRecorder != nullptr)
        masterRecorder->stop();
    for (auto* deck : {deck1.get(), deck2.get(), deck3.get(), deck4.get()})
    {
        if (deck == nullptr)
            continue;
        deck->stop();
        deck->releaseResources();
    }
}

// Decks in the order 3, 4, 1, 2; nothing here opens a device or a file.
void MainWindow::buildEngine()
{
    routing = std::make_unique<zorvan::RoutingMatrix>();
    mixer = std::make_unique<zorvan::MixerGraph>();
    deck3 = std::make_unique<zorvan::DeckProcessor>(3);
    deck4 = std::make_unique<zorvan::DeckProcessor>(4);
    deck1 = std::make_unique<zorvan::DeckProcessor>(1);
    deck2 = std::make_unique<zorvan::DeckProcessor>(2);
    masterRecorder = std::make_unique<zorvan::Recorder>();
    broadcast = std::make_unique<zorvan::BroadcastServer>();
    library = std::make_unique<zorvan::TrackLibrary>();
}

bool MainWindow::libraryBackupIsDue(int backupCount, juce::Time newestBackup, juce::Time now)
{
    if (backupCount <= 0)
        return true;
    const auto ageHours = (now - newestBackup).inHours();
    return ageHours >= 24.0 || ageHours < 0.0;
}

void MainWindow::openLibrary()
{
    if (!library->open(zorvan::TrackLibrary::getDefaultDatabaseFile()))
    {
        juce::Logger::writeToLog("library: unavailable - analysis will not be cached");
        return;
    }
    // Every deck keeps its per-track data (cues, loops, grid edits, censor marks, analysis).
    for (auto* deck : {deck1.get(), deck2.get(), deck3.get(), deck4.get()})
        deck->trackLibrary = library.get();
    juce::Logger::writeToLog("library: " + library->getDatabaseFile().getFullPathName() + " (" +
                             juce::String(library->getTrackCount()) + " tracks known)");
    if (libraryBackupIsDue(library->getBackupCount(), library->getNewestBackupTime(), juce::Time::getCurrentTime()))
        library->takeRotatingBackup(libraryBackupsKept);
}

void MainWindow::showTheMainScreen()
{
    setContentNonOwned(view.get(), false);
    setUsingNativeTitleBar(true);
    setResizable(true, false);
    setResizeLimits(960, 620, 4096, 2400);

    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        centreWithSize(juce::jmin(display->userArea.getWidth(), 1480) - 40,
                       juce::jmin(display->userArea.getHeight(), 960) - 60);
    else
        centreWithSize(1440, 900);
    setVisible(true);

    const auto emblem = juce::ImageFileFormat::loadFrom(zorvandeck_emblem_png, (size_t)zorvandeck_emblem_pngSize);
    if (emblem.isValid())
    {
        setIcon(emblem);
        if (auto* peer = getPeer())
            peer->setIcon(emblem);
    }
}

void MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
