#include "app/shell/SplashWindow.h"

SplashWindow::SplashWindow(const juce::Image& picture) : image(picture.createCopy())
{
    setOpaque(true);
    setAlwaysOnTop(true);
}

SplashWindow::~SplashWindow() = default;

void SplashWindow::showCentred()
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if (display != nullptr)
    {
        // Never enlarged: at most 60 % of the usable area, at most the picture's own size.
        const auto area = display->userArea;
        const double scale = juce::jmin(0.6 * area.getWidth() / image.getWidth(),
                                        0.6 * area.getHeight() / image.getHeight(), 1.0);
        const int width = (int)std::ceil(image.getWidth() * scale);
        const int height = (int)std::ceil(image.getHeight() * scale);
        setBounds(area.getX() + area.getWidth() / 2 - width / 2, area.getY() + area.getHeight() / 2 - height / 2,
                  width, height);
    }
    else
    {
        setBounds(0, 0, image.getWidth(), image.getHeight());
    }

    addToDesktop(juce::ComponentPeer::windowIsTemporary);
    setVisible(true);
    toFront(false);
    if (auto* peer = getPeer())
    {
        peer->setAlwaysOnTop(true);
        peer->performAnyPendingRepaintsNow();
    }
    shownAt = juce::Time::getMillisecondCounter();
}

void SplashWindow::scheduleClose()
{
    toFront(false);
    if (closing)
        return;
    // Signed arithmetic: once the minimum has passed the difference is negative and the
    // close starts after 1 ms, instead of wrapping round to a huge unsigned delay.
    const auto elapsed = (juce::int64)juce::Time::getMillisecondCounter() - (juce::int64)shownAt;
    startTimer((int)juce::jmax((juce::int64)1, (juce::int64)minimumShowMs - elapsed));
}

void SplashWindow::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black);
    g.drawImage(image, getLocalBounds().toFloat(), juce::RectanglePlacement::centred);
}

void SplashWindow::mouseDown(const juce::MouseEvent&)
{
    if (!closing)
        startTimer(1);
}

void SplashWindow::timerCallback()
{
    stopTimer();
    if (closing)
    {
        // Without a compositing window manager the windows underneath may keep the
        // splash's pixels until something else repaints them, so ask them now.
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* other = desktop.getComponent(i); other != nullptr && other != this)
                other->repaint();
        delete this;
        return;
    }
    closing = true;
    juce::Desktop::getInstance().getAnimator().fadeOut(this, fadeMs);
    startTimer(fadeMs + 50);
}
