#include "app/selftest/ScreenMap.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace zorvan;

// The screen map an input driver reads: every shown control of every window, by path,
// kind, title and state, written afresh when a request appears.
namespace
{
class Panel : public juce::Component
{
public:
    Panel()
    {
        for (auto* child : std::initializer_list<juce::Component*>{&play, &hidden, &fader, &knob, &search})
            addAndMakeVisible(child);
        hidden.setVisible(false);
        play.setClickingTogglesState(true);
        play.setToggleState(true, juce::dontSendNotification);
        fader.setSliderStyle(juce::Slider::LinearVertical);
        fader.setRange(-8.0, 8.0);
        knob.setSliderStyle(juce::Slider::RotaryVerticalDrag);
        knob.setTooltip("trim");
        knob.setEnabled(false);
        setSize(400, 300);
    }

    void resized() override
    {
        play.setBounds(10, 10, 60, 30);
        hidden.setBounds(80, 10, 60, 30);
        fader.setBounds(10, 50, 30, 200);
        knob.setBounds(300, 50, 60, 60);
        search.setBounds(100, 250, 200, 24);
        // Half of it outside the panel: only the shown half is on the map.
        loose.setBounds(350, 200, 100, 50);
    }

    juce::TextButton play{"PLAY"}, hidden{"GONE"};
    juce::Slider fader, knob;
    juce::TextEditor search;
    juce::TextButton loose{"EDGE"};
};

juce::StringArray mapLines(const juce::String& request)
{
    // Not trimmed: a line's last field may be empty, and its tab is part of the line.
    auto lines = juce::StringArray::fromLines(ScreenMap::describeScreen(request));
    lines.removeEmptyStrings(false);
    return lines;
}

juce::String lineFor(const juce::StringArray& lines, const juce::String& path)
{
    for (const auto& line : lines)
        if (line.contains(" " + path + "\t"))
            return line;
    return {};
}
} // namespace

TEST(ScreenMap, ListsEveryShownControlWithItsPathKindTitleAndState)
{
    testkit::ensureGuiEnvironment();
    Panel panel;
    panel.addAndMakeVisible(panel.loose);
    panel.setName("Panel window");
    panel.setTopLeftPosition(100, 120);
    panel.addToDesktop(0);
    panel.setVisible(true);
    testkit::runMessageLoopFor(200);

    const auto lines = mapLines("7");
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines[0], "map 7");
    // Screen rectangles: the window's own, and its children's from where it stands.
    const auto at = panel.getScreenPosition();
    const auto place = [at](int x, int y, int w, int h)
    { return juce::String(at.x + x) + " " + juce::String(at.y + y) + " " + juce::String(w) + " " + juce::String(h); };
    EXPECT_TRUE(lines.contains("window 1 " + place(0, 0, 400, 300) + " - Panel\tPanel window"))
        << lines.joinIntoString("\n");

    // The class path with each child's number among its class, the kind, the flags, and
    // what a user reads on it.
    EXPECT_EQ(lineFor(lines, "TextButton#1"), "1 " + place(10, 10, 60, 30) + " button te TextButton#1\tPLAY\t");
    EXPECT_EQ(lineFor(lines, "Slider#1"), "1 " + place(10, 50, 30, 200) + " slider e Slider#1\t\t0 -8 8 v");
    EXPECT_EQ(lineFor(lines, "Slider#2"), "1 " + place(300, 50, 60, 60) + " slider - Slider#2\ttrim\t0 0 10 r");
    EXPECT_TRUE(lineFor(lines, "TextEditor#1").startsWith("1 " + place(100, 250, 200, 24) + " text e TextEditor#1\t"))
        << lines.joinIntoString("\n");
    // Hidden controls are left out but still counted, so the third button stays #3; what
    // lies outside the window is cut off.
    EXPECT_TRUE(lineFor(lines, "TextButton#2").isEmpty());
    EXPECT_EQ(lineFor(lines, "TextButton#3"), "1 " + place(350, 200, 50, 50) + " button e TextButton#3\tEDGE\t");
    panel.removeFromDesktop();
}

// The request is a file beside the map; the answer replaces the map and names the
// request, and the request is gone.
TEST(ScreenMap, AnswersARequestFileWithAFreshMap)
{
    testkit::ensureGuiEnvironment();
    testkit::TempFolder folder;
    const auto mapFile = folder.file("screen.map");
    const auto request = folder.file("screen.map.request");
    ScreenMap map(mapFile);
    testkit::runMessageLoopFor(150);
    EXPECT_FALSE(mapFile.existsAsFile()) << "nothing written unasked";

    for (const auto* number : {"1", "2"})
    {
        ASSERT_TRUE(request.replaceWithText(number));
        ASSERT_TRUE(testkit::runMessageLoopUntil([&] { return !request.existsAsFile(); }, 2000));
        EXPECT_TRUE(mapFile.loadFileAsString().startsWith("map " + juce::String(number) + "\n"));
    }
}
