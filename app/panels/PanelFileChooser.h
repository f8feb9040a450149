#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace zorvan
{
// A panel's file chooser: one open at a time (a new one replaces and closes the old),
// answered asynchronously and only while its panel still exists. Message thread only.
class PanelFileChooser
{
public:
    struct Request
    {
        juce::String title;
        juce::File start; // a folder, or the file a save chooser proposes
        juce::String patterns;
        int flags = 0; // juce::FileBrowserComponent flags
    };

    // The chosen file, or juce::File() when the chooser was cancelled.
    using Answer = std::function<void(const juce::File&)>;

    // Opens a native chooser; the answer runs only while `owner` exists.
    void open(juce::Component& owner, const Request& request, Answer answer);

    // When set, receives each request in place of a dialog (scripted runs and tests).
    std::function<void(const Request&, Answer)> answerInstead;

    // How many choosers were opened, and the last request.
    int opened() const { return openCount; }
    const Request& lastRequest() const { return last; }

private:
    std::unique_ptr<juce::FileChooser> chooser;
    Request last;
    int openCount = 0;
};
} // namespace zorvan
