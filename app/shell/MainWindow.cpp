#include "app/shell/MainWindow.h"

#include "app/resources/Artwork.h"
#include "app/shell/SplashWindow.h"
#include "app/theme/Theme.h"
#include "engine/foundation/SecretStore.h"
#include "engine/library/TrackLibrary.h"
#include "engine/timecode/TimecodeGenerator.h"

namespace
{
// Stands in the window until the main screen can be built over the engine.
class EmptyMainScreen : public juce::Component
{
public:
    void paint(juce::Graphics& g) override
    {
        g.fillAll(zorvan::theme::background);
        g.setColour(zorvan::theme::textFaint);
        g.setFont(juce::Font(14.0f * zorvan::theme::fontScale));
        g.drawText("ZORVAN DECK", getLocalBounds(), juce::Justification::centred);
    }
};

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

juce::String environment(const char* name, const juce::String& whenUnset = "0")
{
    return juce::SystemStats::getEnvironmentVariable(name, whenUnset);
}
} // namespace

MainWindow::MainWindow(const juce::String& name)
    : DocumentWindow(name,
                     juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
                     DocumentWindow::allButtons, true)
{
    auto splash = showSplash();

    library = std::make_unique<zorvan::TrackLibrary>();
    openLibrary();

    readStartupSwitches();

    juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);
    view = std::make_unique<EmptyMainScreen>();

    showTheMainScreen();

    if (splash != nullptr)
        splash->scheduleClose();
}

MainWindow::~MainWindow()
{
    stopTimer();
    clearContentComponent();
    view.reset();
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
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
    juce::Logger::writeToLog("library: " + library->getDatabaseFile().getFullPathName() + " (" +
                             juce::String(library->getTrackCount()) + " tracks known)");
    if (libraryBackupIsDue(library->getBackupCount(), library->getNewestBackupTime(), juce::Time::getCurrentTime()))
        library->takeRotatingBackup(libraryBackupsKept);
}

// The start-up switches, in their fixed order. Each test works on objects of its own and
// returns; none stops start-up. The rows of the subsystems still to come join here.
void MainWindow::readStartupSwitches()
{
    cueLoopTestActive = environment("ZORVAN_CUE_TEST") == "1";
    dvsWatch = environment("ZORVAN_DVS_WATCH") == "1";

    const auto follow = environment("ZORVAN_DVS_ON", {});
    followTimecode[0] = follow.contains("1");
    followTimecode[1] = follow.contains("2");
    if (follow.isNotEmpty())
        juce::Logger::writeToLog("dvs: following timecode on deck(s) " + follow + " from startup");

    if (const auto minutes = environment("ZORVAN_TIMECODE_WRITE").getDoubleValue(); minutes > 0.0)
    {
        const auto file = zorvan::TimecodeGenerator::getDefaultControlSignalFile();
        if (zorvan::TimecodeGenerator::writeControlSignal(file, minutes, 44100.0, 0.5f))
            zorvan::TimecodeGenerator::verifyControlSignal(file);
    }

    if (environment("ZORVAN_SECRET_TEST") == "1")
        zorvan::SecretStore::runSelfTest();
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

void MainWindow::timerCallback() {}

void MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
