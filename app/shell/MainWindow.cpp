#include "app/shell/MainWindow.h"

#include "app/theme/Theme.h"

namespace
{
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
} // namespace

MainWindow::MainWindow(const juce::String& title)
    : DocumentWindow(title, zorvan::theme::background, DocumentWindow::allButtons)
{
    juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);
    setLookAndFeel(&lookAndFeel);
    setUsingNativeTitleBar(true);
    setContentOwned(new EmptyMainScreen(), false);
    setResizable(true, true);
    centreWithSize(1280, 800);
    setVisible(true);
}

MainWindow::~MainWindow()
{
    clearContentComponent();
    setLookAndFeel(nullptr);
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}

void MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
