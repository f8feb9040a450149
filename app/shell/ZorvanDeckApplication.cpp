#include "app/shell/ZorvanDeckApplication.h"

#include "app/panels/PanelWindow.h"
#include "app/shell/CrashHandler.h"
#include "app/shell/QuitSignals.h"
#include "app/shell/XServerErrors.h"
#include "engine/foundation/ConsoleWindow.h"
#include "engine/foundation/MachineInfo.h"

#include <clocale>

ZorvanDeckApplication::ZorvanDeckApplication()
{
    // Character classes from UTF-8, so that JUCE's letter tests and lower-casing (the C
    // library's iswalnum and towlower) know letters beyond ASCII, as track matching
    // needs. Only LC_CTYPE: numbers keep being read and written with a full stop.
    std::setlocale(LC_CTYPE, "C.UTF-8");
}

ZorvanDeckApplication::~ZorvanDeckApplication()
{
    mainWindow.reset();
    logger.reset();
}

juce::String ZorvanDeckApplication::versionWithBuild()
{
    return "1.0.0 (build 2026-11-28)";
}

void ZorvanDeckApplication::initialise(const juce::String&)
{
    const bool consoleSwitch = juce::SystemStats::getEnvironmentVariable("ZORVAN_CONSOLE", "0") == "1";
    const bool consoleIsOurs = zorvan::consoleWindow::isOurs();
    if (consoleSwitch)
        zorvan::consoleWindow::show();
    else
        zorvan::consoleWindow::hideAtStartup();

    logger = std::make_unique<ZorvanLogger>();
    juce::Logger::setCurrentLogger(logger.get());

    juce::Logger::writeToLog("ZORVAN DECK v" + versionWithBuild() + " starting");
    juce::Logger::writeToLog("Log file: " + logger->getLogFile().getFullPathName());
    juce::Logger::writeToLog(zorvan::describeMachine());

    zorvan::crashHandler::install(logger->getLogFile());
    // The connection to the X server opens with the desktop; from then on a lost server
    // or a refused request leaves its line in the log.
    juce::Desktop::getInstance();
    zorvan::xServerErrors::install();
    // Ctrl+C, a service manager's stop and a closing terminal quit like the close button.
    zorvan::quitSignals::install(
        [this](const char* signalName)
        {
            juce::Logger::writeToLog(juce::String("signal: ") + signalName + " - quitting");
            systemRequestedQuit();
        });

    juce::String console = "console: ";
    if (!consoleIsOurs)
        console << "inherited from a terminal - left alone, it is not ours to hide";
    else if (consoleSwitch)
        console << "shown by ZORVAN_CONSOLE=1";
    else
        console << "hidden - Audio menu, Console shows it again";
    juce::Logger::writeToLog(console);

    if (const auto map = juce::SystemStats::getEnvironmentVariable("ZORVAN_SCREEN_MAP", {}); map.isNotEmpty())
    {
        screenMap = std::make_unique<zorvan::ScreenMap>(juce::File::getCurrentWorkingDirectory().getChildFile(map));
        juce::Logger::writeToLog("screen map: " + map + " on request");
    }

    openMainWindow();
}

void ZorvanDeckApplication::openMainWindow()
{
    juce::Process::makeForegroundProcess();
    auto window = std::make_unique<MainWindow>(getApplicationName());
    std::swap(mainWindow, window);
}

void ZorvanDeckApplication::shutdown()
{
    zorvan::quitSignals::stopPosting();
    screenMap.reset();
    mainWindow.reset();
    zorvan::deleteRemainingPanelWindows();
    // A quit while the splash fades leaves the fade's stand-in window with the desktop's
    // animator, which would otherwise free its picture only after the X display is gone.
    juce::Desktop::getInstance().getAnimator().cancelAllAnimations(false);
    juce::Logger::writeToLog("ZORVAN DECK shutting down");
    juce::Logger::setCurrentLogger(nullptr);
    logger.reset();
}

void ZorvanDeckApplication::anotherInstanceStarted(const juce::String&)
{
    if (mainWindow != nullptr)
        mainWindow->toFront(true);
}

void ZorvanDeckApplication::systemRequestedQuit()
{
    quit();
}
