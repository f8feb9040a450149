#include "app/panels/PanelWindow.h"

#include "app/theme/Theme.h"

namespace zorvan
{
PanelWindow::PanelWindow(const juce::String& title, juce::Component* content, juce::Component& centreAround,
                         bool resizable)
    : juce::DialogWindow(title, theme::background, true, false,
                         juce::Component::getApproximateScaleFactorForComponent(&centreAround))
{
    // Laid out in full before it reaches the desktop: a window made there first and
    // sized afterwards can be given its first, smaller size back by the window system's
    // late answer.
    setUsingNativeTitleBar(true);
    setContentOwned(content, true);
    centreAroundComponent(&centreAround, getWidth(), getHeight());
    setResizable(resizable, false);
    addToDesktop();
    setVisible(true);
    toFront(true);
}

void PanelWindow::closeButtonPressed()
{
    setVisible(false);
    juce::MessageManager::callAsync([window = juce::Component::SafePointer<juce::Component>(this)]
                                    { delete window.getComponent(); });
}

bool PanelWindow::escapeKeyPressed()
{
    closeButtonPressed();
    return true;
}

bool bringForward(juce::Component::SafePointer<juce::DialogWindow>& window)
{
    auto* open = window.getComponent();
    if (open == nullptr)
        return false;
    if (open->isVisible())
    {
        if (open->isMinimised())
            open->setMinimised(false);
        open->toFront(true);
        return true;
    }
    delete open;
    window = nullptr;
    return false;
}

void deleteRemainingPanelWindows()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* window = dynamic_cast<PanelWindow*>(desktop.getComponent(i)))
            delete window;
}
} // namespace zorvan
