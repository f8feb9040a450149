/*
 * Answers a request file with a text map of the windows and controls on screen. The timer looks
 * for the request, describeScreen walks the desktop's top-level components, and a Writer appends a
 * line for each window and then descends through its children. A clipping rectangle is passed down
 * and shrinks at each level, so a control is listed only with the part its ancestors leave
 * visible. Paths grow along the same descent, one step per level.
 */
#include "app/selftest/ScreenMap.h"

#include <map>
#include <typeinfo>

#include <cxxabi.h>

namespace zorvan
{
namespace
{
// "zorvan::DeckPanel::RoundButton" -> "RoundButton"; JUCE's internal classes the same.
juce::String classNameOf(const juce::Component& component)
{
    // Taken through a reference to a polymorphic type, typeid gives the object's actual class and
    // not juce::Component.
    const auto* mangled = typeid(component).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    juce::String name = status == 0 && demangled != nullptr ? juce::String(demangled) : juce::String(mangled);
    // __cxa_demangle allocates its result with malloc, so it is released with free, which accepts
    // the null of a failed call.
    std::free(demangled);
    // Template arguments go first, as they may contain "::" themselves: "app::Box<app::Item>"
    // becomes "app::Box" and then "Box". In the other order the result would be "Item>".
    name = name.upToFirstOccurrenceOf("<", false, false);
    if (name.contains("::"))
        name = name.fromLastOccurrenceOf("::", false, false);
    return name.removeCharacters(" ");
}

juce::String oneLine(const juce::String& text)
{
    // Tabs and line breaks separate fields and items in the map, so none may remain inside a text.
    // The second argument has three spaces because replaceCharacters pairs the characters by
    // position.
    return text.replaceCharacters("\t\r\n", "   ").trim().substring(0, 80);
}

// Folds related roles into one word of the map. item asks for it only when none of its class tests
// matched.
const char* roleName(juce::AccessibilityRole role)
{
    using R = juce::AccessibilityRole;
    switch (role)
    {
    case R::button:
    case R::toggleButton:
    case R::radioButton:
        return "button";
    case R::comboBox:
        return "combo";
    case R::slider:
        return "slider";
    case R::label:
    case R::staticText:
        return "label";
    case R::editableText:
        return "text";
    case R::menuItem:
        return "menuitem";
    case R::popupMenu:
        return "menu";
    case R::row:
    case R::listItem:
    case R::treeItem:
        return "row";
    case R::cell:
        return "cell";
    case R::table:
    case R::list:
    case R::tree:
        return "list";
    case R::tableHeader:
        return "header";
    case R::scrollBar:
        return "scrollbar";
    case R::image:
        return "image";
    case R::group:
        return "group";
    case R::dialogWindow:
    case R::window:
        return "window";
    default:
        return "other";
    }
}

// The first source with some text wins. A label is the exception: it returns its text even when
// that is empty, so its name and tooltip are not tried.
juce::String titleOf(juce::Component& component)
{
    if (auto* handler = component.getAccessibilityHandler())
        if (const auto title = handler->getTitle(); title.isNotEmpty())
            return title;
    if (auto* button = dynamic_cast<juce::Button*>(&component);
        button != nullptr && button->getButtonText().isNotEmpty())
        return button->getButtonText();
    if (auto* label = dynamic_cast<juce::Label*>(&component))
        return label->getText();
    if (component.getName().isNotEmpty())
        return component.getName();
    if (auto* tooltip = dynamic_cast<juce::TooltipClient*>(&component))
        return tooltip->getTooltip();
    return {};
}

// Appends to the caller's string, which must outlive it.
class Writer
{
public:
    explicit Writer(juce::String& output) : out(output) {}

    void window(int number, juce::Component& top)
    {
        const auto* modal = juce::Component::getCurrentlyModalComponent();
        // True for the window that is itself the modal component as well as for one that contains
        // it.
        const bool holdsModal = modal != nullptr && (modal == &top || top.isParentOf(modal));
        const auto bounds = top.getScreenBounds();
        out << "window " << number << " " << rectangle(bounds) << " " << (holdsModal ? "m" : "-") << " "
            << classNameOf(top) << "\t" << oneLine(top.getName()) << "\n";
        // Must be set before the descent, because item and columns begin their lines with it.
        windowNumber = number;
        children(top, {}, bounds);
    }

private:
    static juce::String rectangle(juce::Rectangle<int> r)
    {
        return juce::String(r.getX()) + " " + juce::String(r.getY()) + " " + juce::String(r.getWidth()) + " " +
               juce::String(r.getHeight());
    }

    void children(juce::Component& parent, const juce::String& parentPath, juce::Rectangle<int> clip)
    {
        std::map<juce::String, int> counts;
        for (auto* child : parent.getChildren())
        {
            const auto className = classNameOf(*child);
            // Counted before the visibility test, so hiding a control does not rename its
            // siblings: of three TextButtons with the second hidden, the others stay TextButton#1
            // and TextButton#3.
            const int ordinal = ++counts[className];
            if (!child->isVisible())
                continue;
            const auto path =
                (parentPath.isEmpty() ? juce::String() : parentPath + "/") + className + "#" + juce::String(ordinal);
            const auto shown = child->getScreenBounds().getIntersection(clip);
            // Nothing of the child shows, so its whole subtree is left out with it.
            if (shown.isEmpty())
                continue;
            item(*child, path, shown);
            children(*child, path, shown);
        }
        // Header columns are not child components, so the loop above cannot reach them.
        if (auto* header = dynamic_cast<juce::TableHeaderComponent*>(&parent))
            columns(*header, parentPath, clip);
    }

    void columns(juce::TableHeaderComponent& header, const juce::String& headerPath, juce::Rectangle<int> clip)
    {
        const auto origin = header.getScreenPosition();
        for (int index = 0; index < header.getNumColumns(true); ++index)
        {
            // The index runs over visible columns only, while the path uses the column's id, which
            // stays the same when columns are hidden or moved.
            const int id = header.getColumnIdOfIndex(index, true);
            const auto shown = header.getColumnPosition(index).translated(origin.x, origin.y).getIntersection(clip);
            if (shown.isEmpty())
                continue;
            out << windowNumber << " " << rectangle(shown) << " column e " << headerPath << "/column#" << id << "\t"
                << oneLine(header.getColumnName(id)) << "\t"
                << (header.getSortColumnId() == id ? (header.isSortedForwards() ? "sorted up" : "sorted down") : "")
                << "\n";
        }
    }

    // Writes one line, such as "1 10 20 80 24 button te Panel#1/TextButton#2", then a tab, the
    // title, a tab and the value. The class tests run in order and the first match decides the
    // kind, with the accessibility role as a fallback.
    void item(juce::Component& component, const juce::String& path, juce::Rectangle<int> shown)
    {
        juce::String kind, value;
        juce::String flags;
        if (auto* slider = dynamic_cast<juce::Slider*>(&component))
        {
            kind = "slider";
            // "r" stands for whatever is neither horizontal nor vertical, such as a rotary slider.
            const char* orientation = slider->isHorizontal() ? "h" : slider->isVertical() ? "v" : "r";
            value << slider->getValue() << " " << slider->getMinimum() << " " << slider->getMaximum() << " "
                  << orientation;
        }
        else if (auto* button = dynamic_cast<juce::Button*>(&component))
        {
            kind = "button";
            if (button->getToggleState())
                flags << "t";
        }
        else if (dynamic_cast<juce::ComboBox*>(&component) != nullptr)
            kind = "combo";
        else if (auto* editor = dynamic_cast<juce::TextEditor*>(&component))
        {
            // A read-only editor cannot be typed into, so it is listed as a label, though its text
            // still appears as the value.
            kind = editor->isReadOnly() ? "label" : "text";
            value = editor->getText();
        }
        else if (dynamic_cast<juce::Label*>(&component) != nullptr)
            kind = "label";
        else if (dynamic_cast<juce::ScrollBar*>(&component) != nullptr)
            kind = "scrollbar";
        else if (auto* list = component.findParentComponentOfClass<juce::ListBox>();
                 list != nullptr && list->getRowNumberOfComponent(&component) >= 0 &&
                 component.getParentComponent() != nullptr &&
                 component.getParentComponent()->getParentComponent() != nullptr &&
                 dynamic_cast<juce::Viewport*>(component.getParentComponent()->getParentComponent()) != nullptr)
        {
            kind = "row";
            value << "row " << list->getRowNumberOfComponent(&component);
        }
        else if (auto* handler = component.getAccessibilityHandler())
            kind = roleName(handler->getRole());
        else
            kind = "other";

        if (component.isEnabled())
            flags << "e";
        // The false asks about this component alone; otherwise every ancestor of the focused
        // control would carry the flag too.
        if (component.hasKeyboardFocus(false))
            flags << "k";
        // An empty flags field would shift the fields after it for a reader that splits at spaces,
        // hence the "-".
        out << windowNumber << " " << rectangle(shown) << " " << kind << " " << (flags.isEmpty() ? "-" : flags) << " "
            << path << "\t" << oneLine(titleOf(component)) << "\t" << oneLine(value) << "\n";
    }

    juce::String& out;
    int windowNumber = 0;
};
} // namespace

ScreenMap::ScreenMap(const juce::File& file) : mapFile(file), requestFile(file.getFullPathName() + ".request")
{
    // The driver puts its request beside the map, so the folder has to exist before the first
    // request.
    mapFile.getParentDirectory().createDirectory();
    startTimer(50);
}

ScreenMap::~ScreenMap()
{
    stopTimer();
}

juce::String ScreenMap::describeScreen(const juce::String& request)
{
    juce::String text;
    text.preallocateBytes(256 * 1024);
    text << "map " << oneLine(request) << "\n";
    Writer writer(text);
    auto& desktop = juce::Desktop::getInstance();
    int number = 0;
    // Only showing windows are counted, so a window's number can differ from one map to the next.
    for (int index = 0; index < desktop.getNumComponents(); ++index)
        if (auto* top = desktop.getComponent(index); top != nullptr && top->isShowing())
            writer.window(++number, *top);
    return text;
}

void ScreenMap::timerCallback()
{
    if (!requestFile.existsAsFile())
        return;
    const auto request = requestFile.loadFileAsString();
    // Removed before the map is made, so a request written in the meantime stays for the next
    // tick.
    requestFile.deleteFile();
    const auto temporary = mapFile.getSiblingFile(mapFile.getFileName() + ".writing");
    // The map is replaced only after the temporary file was written in full; if that fails, the
    // previous map stays although the request is gone.
    if (temporary.replaceWithText(describeScreen(request), false, false, "\n"))
        temporary.moveFileTo(mapFile);
}
} // namespace zorvan
