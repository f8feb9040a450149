#include "app/shell/SplashWindow.h"
#include "app/resources/Artwork.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/TestSupport.h"

using zorvan::testkit::runMessageLoopFor;

namespace
{

juce::Image splashPicture()
{
    return juce::ImageFileFormat::loadFrom(zorvandeck_splash_png, (size_t)zorvandeck_splash_pngSize);
}

// Runs the loop in small steps until the splash has deleted itself; returns the time
// that took from the start, or -1 when it outlived the limit.
int millisecondsUntilGone(juce::Component::SafePointer<SplashWindow>& splash, juce::uint32 start, int limitMs)
{
    while ((int)(juce::Time::getMillisecondCounter() - start) < limitMs)
    {
        if (splash == nullptr)
            return (int)(juce::Time::getMillisecondCounter() - start);
        runMessageLoopFor(10);
    }
    return splash == nullptr ? (int)(juce::Time::getMillisecondCounter() - start) : -1;
}

bool closingOrGone(juce::Component::SafePointer<SplashWindow>& splash)
{
    return zorvan::testkit::runMessageLoopUntil([&] { return splash == nullptr || splash->isClosing(); }, 5000);
}
} // namespace

TEST(SplashWindow, TheEmbeddedArtworkDecodes)
{
    zorvan::testkit::ensureGuiEnvironment();
    const auto picture = splashPicture();
    ASSERT_TRUE(picture.isValid());
    EXPECT_GT(picture.getWidth(), picture.getHeight());
}

TEST(SplashWindow, StaysAtLeastOneAndAHalfSecondsThenFadesAndDeletesItself)
{
    const auto start = juce::Time::getMillisecondCounter();
    juce::Component::SafePointer<SplashWindow> splash(new SplashWindow(splashPicture()));
    splash->showCentred();
    splash->scheduleClose(); // a window that was quick to build
    runMessageLoopFor(1000);
    // On a loaded machine the loop (or the X server) may run late; the check in the
    // middle only means something while the minimum cannot have passed yet.
    if (juce::Time::getMillisecondCounter() - start < 1400)
    {
        ASSERT_NE(splash, nullptr);
        EXPECT_TRUE(splash->isShowing());
        EXPECT_FALSE(splash->isClosing());
    }

    // Never before the minimum and the fade; the upper bound only says it went by itself
    // (timers run late on a loaded machine).
    const int gone = millisecondsUntilGone(splash, start, 10000);
    EXPECT_GE(gone, SplashWindow::minimumShowMs + SplashWindow::fadeMs);
    EXPECT_GT(gone, 0);
}

TEST(SplashWindow, ASlowStartClosesRightAwayAndAClickClosesAtOnce)
{
    {
        // Built after the minimum has passed: the close starts after 1 ms.
        juce::Component::SafePointer<SplashWindow> splash(new SplashWindow(splashPicture()));
        splash->showCentred();
        runMessageLoopFor(1700);
        const auto start = juce::Time::getMillisecondCounter();
        splash->scheduleClose();
        // The minimum has passed: closing at once (on a loaded machine it may even have
        // faded out already by the time the loop returns).
        EXPECT_TRUE(closingOrGone(splash));
        const int gone = millisecondsUntilGone(splash, start, 10000);
        EXPECT_GE(gone, SplashWindow::fadeMs);
    }
    {
        juce::Component::SafePointer<SplashWindow> splash(new SplashWindow(splashPicture()));
        splash->showCentred();
        splash->scheduleClose();
        const auto start = juce::Time::getMillisecondCounter();
        const auto centre = splash->getLocalBounds().getCentre().toFloat();
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const juce::MouseEvent click(source, centre, juce::ModifierKeys(), juce::MouseInputSource::defaultPressure,
                                     0.0f, 0.0f, 0.0f, 0.0f, splash.getComponent(), splash.getComponent(),
                                     juce::Time::getCurrentTime(), centre, juce::Time::getCurrentTime(), 1, false);
        splash->mouseDown(click);
        EXPECT_TRUE(closingOrGone(splash));
        if (splash != nullptr)
            splash->mouseDown(click); // a second click while fading changes nothing
        const int gone = millisecondsUntilGone(splash, start, 10000);
        EXPECT_GE(gone, SplashWindow::fadeMs);
    }
}

TEST(SplashWindow, IsNeverShownLargerThanItsPicture)
{
    juce::Component::SafePointer<SplashWindow> splash(new SplashWindow(splashPicture()));
    splash->showCentred();
    const auto picture = splashPicture();
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_LE(splash->getWidth(), picture.getWidth());
    EXPECT_LE(splash->getWidth(), (int)std::ceil(0.6 * area.getWidth()));
    EXPECT_LE(splash->getHeight(), (int)std::ceil(0.6 * area.getHeight()));
    EXPECT_NEAR(splash->getBounds().getCentreX(), area.getCentreX(), 1);
    EXPECT_NEAR(splash->getBounds().getCentreY(), area.getCentreY(), 1);
    splash->scheduleClose();
    millisecondsUntilGone(splash, juce::Time::getMillisecondCounter(), 4000);
}
