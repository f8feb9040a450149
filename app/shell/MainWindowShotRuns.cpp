#include "app/selftest/ScreenshotPlan.h"
#include "app/selftest/ScreenshotRuns.h"
#include "app/selftest/SelfTestReport.h"
#include "app/shell/MainWindow.h"
#include "app/view/PerformanceView.h"

#include <memory>

namespace
{
using zorvan::selftest::ScreenshotPlan;

// The first of the runs to end with the quit switch set ends the program, the same way
// the window's close button does; runs due later never start.
void quitIfAsked()
{
    if (zorvan::selftest::quitWhenShotRunEnds())
        if (auto* application = juce::JUCEApplicationBase::getInstance())
            application->systemRequestedQuit();
}
} // namespace

// Each step looks the view up when it fires and does nothing without one (a window
// closed meanwhile, or not finished yet).
void MainWindow::scheduleScreenshotRuns()
{
    const auto plan = ScreenshotPlan::fromEnvironment();
    const auto after = [this](int delayMs, std::function<void(zorvan::PerformanceView&)> step)
    {
        juce::Timer::callAfterDelay(delayMs,
                                    [window = juce::WeakReference<MainWindow>(this), step = std::move(step)]
                                    {
                                        if (window != nullptr && window->view != nullptr)
                                            step(*window->view);
                                    });
    };

    if (plan.loadsTracks())
    {
        after(ScreenshotPlan::loadAtMs, [tracks = plan.tracks](zorvan::PerformanceView& view)
              { zorvan::selftest::loadShotTracks(view, tracks); });
        after(plan.positionAtMs(), [count = plan.tracks.size()](zorvan::PerformanceView& view)
              { zorvan::selftest::positionShotTracks(view, count); });
    }
    if (plan.layouts)
        after(plan.delayMs,
              [](zorvan::PerformanceView& view)
              {
                  zorvan::selftest::shootLayouts(view);
                  quitIfAsked();
              });
    if (plan.skins)
        shootSkinStep(plan.delayMs, std::make_shared<const juce::StringArray>(zorvan::selftest::skinShotModels()), 0);
    if (plan.transitions)
        after(plan.delayMs,
              [](zorvan::PerformanceView& view)
              {
                  zorvan::selftest::shootTransitions(view);
                  quitIfAsked();
              });
    if (plan.actionTest)
        after(plan.actionTestAtMs(),
              [](zorvan::PerformanceView& view)
              {
                  zorvan::selftest::log(zorvan::selftest::runActionTest(view));
                  quitIfAsked();
              });
}

// Step k of the skin run: writes the picture of model k - 1 (shown by the step before),
// then shows model k and schedules the next step; the last one shows the connected
// controller's picture again.
void MainWindow::shootSkinStep(int delayMs, std::shared_ptr<const juce::StringArray> models, int k)
{
    juce::Timer::callAfterDelay(
        delayMs,
        [window = juce::WeakReference<MainWindow>(this), models = std::move(models), k]() mutable
        {
            if (window == nullptr || window->view == nullptr)
                return;
            auto& view = *window->view;
            if (k > 0)
                zorvan::selftest::shootSkin(view, (*models)[k - 1]);
            if (k < models->size())
            {
                view.showSkinPicture((*models)[k]);
                window->shootSkinStep(ScreenshotPlan::skinStepMs, std::move(models), k + 1);
                return;
            }
            view.showSkinPicture({});
            quitIfAsked();
        });
}
