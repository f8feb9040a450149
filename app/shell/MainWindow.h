#pragma once

#include "app/theme/ZorvanLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The application's one window. For now it shows the themed, empty main screen.
// Message thread only.
class MainWindow : public juce::DocumentWindow
{
public:
    explicit MainWindow(const juce::String& title);
    ~MainWindow() override;

    void closeButtonPressed() override;

private:
    zorvan::theme::ZorvanLookAndFeel lookAndFeel;
};
