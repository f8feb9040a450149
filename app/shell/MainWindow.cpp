#include "app/shell/MainWindow.h"

#include "app/resources/Artwork.h"
#include "app/shell/SplashWindow.h"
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

MainWindow::MainWindow(const juce::String& title)
    : DocumentWindow(title,
                     juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
                     DocumentWindow::allButtons, true)
{
    auto splash = showSplash();

    juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);
    setLookAndFeel(&lookAndFeel);

    setContentOwned(new EmptyMainScreen(), false);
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

    if (splash != nullptr)
        splash->scheduleClose();
}

MainWindow::~MainWindow()
{
    clearContentComponent();
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    setLookAndFeel(nullptr);
}

void MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
