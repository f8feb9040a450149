#pragma once

#include "app/foundation/ZorvanLogger.h"
#include "app/selftest/ScreenMap.h"
#include "app/shell/MainWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The program's JUCE application: starts logging, opens the main window and tears
// both down again at quit. Message thread only.
class ZorvanDeckApplication : public juce::JUCEApplication
{
public:
    ZorvanDeckApplication();
    ~ZorvanDeckApplication() override;

    const juce::String getApplicationName() override { return "ZORVAN DECK"; }
    const juce::String getApplicationVersion() override { return "1.0.0"; }
    bool moreThanOneInstanceAllowed() override { return false; }

    void initialise(const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted(const juce::String& commandLine) override;
    void systemRequestedQuit() override;
    void memoryWarningReceived() override {}
    bool backButtonPressed() override { return false; }

    // The version with its build tag, for the start-up line only.
    static juce::String versionWithBuild();

protected:
    // The window while the application runs (null before initialise and after shutdown).
    MainWindow* getMainWindow() const { return mainWindow.get(); }

private:
    void openMainWindow();

    std::unique_ptr<ZorvanLogger> logger;
    std::unique_ptr<MainWindow> mainWindow;
    // Only with ZORVAN_SCREEN_MAP set: where the controls are, for an input driver.
    std::unique_ptr<zorvan::ScreenMap> screenMap;
};
