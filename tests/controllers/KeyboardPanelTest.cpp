/*
 * Drives the shortcut panel by calling its row, key and button handlers and checks the map, the
 * hint text and the painted colours. A click on a command row starts a capture; the next key press
 * ends it, writes to the map and reports through onChange, which the rig counts. The panel works
 * on the rig's own map, so changes made on either side are seen by both. Colours are checked by
 * painting a single row into an image and counting pixels close to a theme colour.
 */
#include "app/controllers/KeyboardPanel.h"
#include "app/theme/Theme.h"
#include "app/theme/ZorvanLookAndFeel.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace zorvan
{
namespace
{
using K = juce::KeyPress;
using M = juce::ModifierKeys;

// The panel with the application's look, counting onChange calls.
struct PanelRig
{
    PanelRig()
    {
        testkit::ensureGuiEnvironment();
        // The look is installed before the panel is made, so the panel is built and first laid out
        // with the application's fonts and colours.
        juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);
        panel = std::make_unique<KeyboardPanel>(map);
        panel->onChange = [this] { ++changes; };
        panel->setVisible(true);
        testkit::runMessageLoopFor(50);
    }

    ~PanelRig()
    {
        // The panel goes first, while the look it draws with still exists. The default is then
        // cleared, because lookAndFeel is destroyed right after this body and must not remain
        // registered.
        panel = nullptr;
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    }

    // Headings take up rows as well, so a command's row differs from its index in the table.
    // Heading rows have no command and are passed over by the null check; -1 means that the id was
    // not found.
    int rowOf(const char* id) const
    {
        const auto& rows = panel->getRows();
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].command != nullptr && juce::String(rows[i].command->id) == id)
                return i;
        return -1;
    }

    void click(int row)
    {
        const auto now = juce::Time::getCurrentTime();
        // The handler is called directly, so a test can pass a row that no real click could hit.
        panel->listBoxItemClicked(row, juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(),
                                                        juce::Point<float>(), juce::ModifierKeys(), 0.0f, 0.0f, 0.0f,
                                                        0.0f, 0.0f, panel.get(), panel.get(), now, juce::Point<float>(),
                                                        now, 1, false));
    }

    // One list row as the list box paints it.
    juce::Image paintRow(int row, bool selected)
    {
        juce::Image image(juce::Image::ARGB, 596, 24, true);
        juce::Graphics g(image);
        // The background is painted first, so blended text edges get the colours they have in the
        // real list and not those of a transparent image.
        g.fillAll(theme::background);
        panel->paintListBoxItem(row, g, image.getWidth(), image.getHeight(), selected);
        return image;
    }

    theme::ZorvanLookAndFeel lookAndFeel;
    KeyboardMap map;
    std::unique_ptr<KeyboardPanel> panel;
    int changes = 0;
};

// How many pixels of the area are close to the colour.
int pixelsNear(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt(x, y);
            // The differences of the three channels are added and must stay below 40. Being 13 off
            // in each gives 39 and counts; 14 off gives 42 and does not. This lets slightly
            // blended pixels in and keeps the theme colours apart.
            if (std::abs(p.getRed() - colour.getRed()) + std::abs(p.getGreen() - colour.getGreen()) +
                    std::abs(p.getBlue() - colour.getBlue()) <
                40)
                ++n;
        }
    return n;
}

// The column starts at 10 + 576 - 190 = 396 and ends at 586, which leaves 10 pixels of margin in
// the 596 pixel row.
const juce::Rectangle<int> keyColumn{10 + 576 - 190, 0, 190, 24};

TEST(KeyboardPanel, ListsEveryCommandUnderItsHeading)
{
    PanelRig rig;
    const auto& rows = rig.panel->getRows();
    // 44 commands and 6 headings make 50 rows.
    ASSERT_EQ(rows.size(), 50);
    ASSERT_EQ(rig.panel->getNumRows(), 50);
    // The distance between headings gives the size of a group: from 0 to 10 there are 9 commands,
    // and the six groups hold 9 + 4 + 6 + 10 + 5 + 10 = 44. A command added to the table shifts
    // the indexes after it.
    const std::pair<int, const char*> headings[] = {{0, "Transport"},
                                                    {10, "Crossfader"},
                                                    {15, "Moving the deck"},
                                                    {22, "Cues and loops"},
                                                    {33, "Which deck the keys reach"},
                                                    {39, "The application"}};
    int numHeadings = 0;
    for (const auto& row : rows)
        numHeadings += row.command == nullptr ? 1 : 0;
    EXPECT_EQ(numHeadings, 6);
    for (const auto& [index, group] : headings)
    {
        EXPECT_EQ(rows[index].command, nullptr) << index;
        EXPECT_EQ(rows[index].text, group);
        EXPECT_STREQ(rows[index + 1].command->group, group);
    }
    EXPECT_EQ(rig.panel->getHintText(), "Click a row, then press the key you want.");
    EXPECT_EQ(rig.panel->getWidth(), 620);
    EXPECT_EQ(rig.panel->getHeight(), 560);
}

TEST(KeyboardPanel, TakingAKeyFromAnotherCommandSaysSo)
{
    PanelRig rig;
    const int play = rig.rowOf("transport.play");
    rig.panel->getList().selectRow(play);
    rig.click(play);
    EXPECT_EQ(rig.panel->getCaptureRow(), play);
    EXPECT_EQ(rig.panel->getHintText(), "Press the key for this. Click the row again to cancel.");
    const auto waiting = rig.paintRow(play, true);
    EXPECT_GT(pixelsNear(waiting, keyColumn, theme::accent), 20) << "press a key... in the accent colour";

    // The press carries a space character, as a typed key does, yet it has to match the map's
    // default, and further down a lookup with character 0.
    EXPECT_TRUE(rig.panel->keyPressed(K(K::spaceKey, M(), ' ')));
    EXPECT_EQ(rig.panel->getHintText(), "spacebar taken from: play / pause");
    EXPECT_EQ(rig.panel->getCaptureRow(), -1);
    EXPECT_EQ(rig.changes, 1);
    EXPECT_EQ(juce::String(rig.map.commandFor(K(K::spaceKey, M(), 0))->id), "transport.play");
    EXPECT_FALSE(rig.map.keyFor("transport.playpause").isValid());

    // The changed key shows in the "changed" colour, the unbound row says none.
    const auto changed = rig.paintRow(play, false);
    EXPECT_GT(pixelsNear(changed, keyColumn, theme::good), 20);
    const auto none = rig.paintRow(rig.rowOf("transport.playpause"), false);
    EXPECT_GT(pixelsNear(none, keyColumn, theme::textFaint), 5);
    // An unbound command differs from its default as well, but it is painted faint and not in the
    // "changed" colour.
    EXPECT_EQ(pixelsNear(none, keyColumn, theme::good), 0);

    // A picture for a person to check.
    testkit::runMessageLoopFor(200);
    const auto shot = rig.panel->createComponentSnapshot(rig.panel->getLocalBounds());
    EXPECT_GT(testkit::savePicture(shot, "keyboard-panel.png").getSize(), 1000);
}

TEST(KeyboardPanel, CaptureEndsOnAKeyASecondClickOrAHeading)
{
    PanelRig rig;
    const int stop = rig.rowOf("transport.stop");

    // The key it already has: bound again, no "taken from", the owner still told.
    rig.click(stop);
    EXPECT_TRUE(rig.panel->keyPressed(K('S', M(), 's')));
    EXPECT_EQ(rig.panel->getHintText(), "Click a row, then press the key you want.");
    EXPECT_EQ(rig.changes, 1);
    EXPECT_TRUE(rig.map.isDefault("transport.stop"));

    // A second click cancels; nothing changes.
    rig.click(stop);
    rig.click(stop);
    EXPECT_EQ(rig.panel->getCaptureRow(), -1);
    // The return value tells JUCE whether the key was used. With no row waiting it must be false,
    // or the panel would swallow keys meant for others.
    EXPECT_FALSE(rig.panel->keyPressed(K('Q', M(), 'q'))) << "no row waits: the key travels on";
    EXPECT_EQ(rig.changes, 1);

    // A heading, or a click outside the rows, only cancels.
    rig.click(stop);
    rig.click(0);
    EXPECT_EQ(rig.panel->getCaptureRow(), -1);
    rig.click(stop);
    // Row 500 lies far beyond the 50 rows, so the handler has to check the range before it looks
    // up a row.
    rig.click(500);
    EXPECT_EQ(rig.panel->getCaptureRow(), -1);
    // A click cannot start a capture on a heading, so this calls beginCapture itself. The key is
    // used up and the capture ends, but there is no command to bind and the change count stays at
    // 1.
    rig.panel->beginCapture(0);
    EXPECT_TRUE(rig.panel->keyPressed(K('Q', M(), 'q'))) << "a heading waiting takes the key and stops";
    EXPECT_EQ(rig.panel->getCaptureRow(), -1);
    EXPECT_EQ(rig.changes, 1);

    // Escape is a key like any other.
    rig.click(stop);
    EXPECT_TRUE(rig.panel->keyPressed(K(K::escapeKey, M(), 0)));
    EXPECT_EQ(rig.map.keyFor("transport.stop").getTextDescription(), "escape");
    EXPECT_EQ(rig.changes, 2);
}

TEST(KeyboardPanel, UnbindAndResetWorkOnTheMap)
{
    PanelRig rig;
    rig.panel->getList().selectRow(0); // the Transport heading
    rig.panel->getUnbindButton().triggerClick();
    // triggerClick only posts the click, so the message loop has to run before the result can be
    // checked.
    testkit::runMessageLoopFor(50);
    EXPECT_EQ(rig.changes, 0) << "unbind on a heading does nothing";

    const int brake = rig.rowOf("transport.brake");
    rig.panel->getList().selectRow(brake);
    rig.panel->getUnbindButton().triggerClick();
    testkit::runMessageLoopFor(50);
    EXPECT_EQ(rig.changes, 1);
    EXPECT_FALSE(rig.map.keyFor("transport.brake").isValid());

    // This goes straight to the map and past the panel, so onChange is not called. The count of 2
    // below comes from the unbind and the reset.
    rig.map.setKey("app.midi", K('Z', M(), 0));
    rig.panel->getResetButton().triggerClick();
    testkit::runMessageLoopFor(50);
    EXPECT_EQ(rig.changes, 2);
    for (int i = 0; i < KeyboardMap::numCommands(); ++i)
        EXPECT_TRUE(rig.map.isDefault(KeyboardMap::commands()[i].id));
    // The same row was unbound a moment ago, so the text colour shows that painting reads the map
    // anew after the reset.
    const auto row = rig.paintRow(brake, false);
    EXPECT_GT(pixelsNear(row, keyColumn, theme::text), 3) << "defaults show in the text colour";
    EXPECT_EQ(pixelsNear(row, keyColumn, theme::good), 0);
}
} // namespace
} // namespace zorvan
