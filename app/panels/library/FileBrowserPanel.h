#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace zorvan
{
// The computer's own folders and drives: walk them, load an audio file onto deck A or
// B, and plan smart crates from a folder. The panel only plans; its owner imports the
// folder, creates the crates and loads the decks through the hooks.
//
// Message thread only, except the tree's folder listing, which runs on the panel's
// "file browser" thread. Menus answer asynchronously; an answer after the panel is gone
// does nothing.
class FileBrowserPanel : public juce::Component, private juce::FileBrowserListener
{
public:
    // One planned smart crate.
    struct CrateSpec
    {
        juce::String name;
        juce::String rule;
    };

    // Loads a file onto deck 1 (A) or 2 (B); 0 lets the owner choose.
    std::function<void(const juce::String& path, int deck)> loadFile;
    // Imports the folder and creates the planned smart crates.
    std::function<void(const juce::File& folder, const std::vector<CrateSpec>& plan)> createCrates;
    // Opens the smart-crate editor prefilled.
    std::function<void(const juce::String& name, const juce::String& rule)> newSmartCrate;
    // One user-facing status line.
    std::function<void(const juce::String&)> showStatus;

    FileBrowserPanel();
    ~FileBrowserPanel() override;

    // The Music folder, the root and every mounted drive; keeps the current choice when
    // it is still there, else shows the first.
    void refreshDrives();
    // Lists a folder in the tree; anything that is not a folder is ignored.
    void setBrowseRoot(const juce::File& folder);
    // Loads the tree's selected file onto a deck, when it is still an existing file.
    void loadSelected(int deck);
    // The scanning thread is still listing the shown folder.
    bool isListing() const { return contents != nullptr && contents->isStillLoading(); }

    // What a context menu on a file or folder acts on.
    struct MenuTarget
    {
        juce::File file;   // what was clicked
        juce::File folder; // the file's folder, or the clicked folder
        juce::String name; // the folder's name, or its full path for a drive root
        juce::String rule; // the folder's rule; empty when none can be written
    };
    static MenuTarget menuTargetFor(const juce::File& file);

    // Menu ids.
    enum MenuId
    {
        loadOntoA = 1,
        loadOntoB = 2,
        crateFromFolder = 10,
        cratesFromSubfolders = 11,
        smartBpm = 20,
        smartGenre = 21,
        smartKey = 22,
        smartArtist = 23,
        smartEditRule = 24,
    };

    juce::PopupMenu contextMenuFor(const MenuTarget& target) const;
    void showContextMenu(const juce::File& file);
    // Carries out a menu answer; 0 (dismissed) and unknown ids do nothing.
    void applyMenuChoice(int id, const MenuTarget& target);

    // The plan of "Crates from this folder and its subfolders": the folder's own crate
    // first, then every folder below that holds audio (at most 200). Folders whose path
    // cannot be written as a rule are left out and reported through showStatus.
    std::vector<CrateSpec> planSubfolderCrates(const MenuTarget& target);

    // The rule of everything in and below the folder: path startswith "<path>/". A path
    // holding a double quote is quoted with single quotes; one holding both kinds
    // cannot be written as a rule and gives an empty text.
    static juce::String folderRule(const juce::File& folder);

    // The root (when it holds audio itself) and every folder below it that directly
    // holds a file the filter accepts, walking links but never round a link cycle;
    // stops once `limit` are listed, setting `truncated`.
    static juce::Array<juce::File> foldersHoldingAudio(const juce::File& root, const juce::WildcardFileFilter& filter,
                                                       int limit, bool& truncated);

    // "Root", or "Root / Sub / Deeper" for a folder below the root.
    static juce::String crateNameFor(const juce::File& root, const juce::File& folder);

    static juce::String audioPatterns() { return "*.mp3;*.wav;*.flac;*.aiff;*.aif;*.ogg;*.m4a;*.wma"; }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void selectionChanged() override;
    void fileClicked(const juce::File& file, const juce::MouseEvent& event) override;
    void fileDoubleClicked(const juce::File& file) override;
    void browserRootChanged(const juce::File&) override {}

    void showUp();
    void reportNoRule(const juce::String& name);

    juce::ComboBox drives;
    juce::TextButton upButton{"Up"};
    juce::TextButton loadA{"LOAD A"};
    juce::TextButton loadB{"LOAD B"};
    juce::Label pathLabel;
    juce::TimeSliceThread scanThread{"file browser"};
    juce::WildcardFileFilter audioFilter{audioPatterns(), "*", "audio files"};
    std::unique_ptr<juce::DirectoryContentsList> contents;
    std::unique_ptr<juce::FileTreeComponent> tree;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FileBrowserPanel)
};
} // namespace zorvan
