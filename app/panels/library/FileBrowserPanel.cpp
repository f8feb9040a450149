/*
 * Shows folders in a tree filtered to audio files and turns what the user does there into calls to
 * the owner's hooks. Choosing a drive or going up ends in setBrowseRoot, which points the list at
 * a folder and refreshes the tree. A right click fixes a MenuTarget; contextMenuFor builds the
 * menu from it and applyMenuChoice acts on that same target, so a selection that changes meanwhile
 * has no effect. Crate plans pair a name from crateNameFor with rule text from folderRule. Listing
 * runs on a thread of the panel's own, which the destructor stops before dropping the tree and the
 * list.
 */
#include "app/panels/library/FileBrowserPanel.h"

#include "app/panels/PanelGeometry.h"
#include "app/theme/Theme.h"
#include "engine/library/export/Drives.h"

namespace zorvan
{
namespace
{
// Counts folders that hold audio, not folders visited: a large tree with little audio in it is
// still walked to its end.
constexpr int planLimit = 200;

// Looks at the folder's own files only and stops at the first match, which keeps the walk in
// foldersHoldingAudio from reading whole folders when one track answers the question.
bool holdsAudioDirectly(const juce::File& folder, const juce::WildcardFileFilter& filter)
{
    for (const auto& entry :
         juce::RangedDirectoryIterator(folder, false, "*", juce::File::findFiles, juce::File::FollowSymlinks::yes))
        if (filter.isFileSuitable(entry.getFile()))
            return true;
    return false;
}

juce::String displayName(const juce::File& folder)
{
    const auto name = folder.getFileName();
    // A root such as "/" has no file name, so its path stands in.
    return name.isNotEmpty() ? name : folder.getFullPathName();
}
} // namespace

FileBrowserPanel::FileBrowserPanel()
{
    drives.setTooltip("which drive to browse - USB sticks appear here too");
    drives.onChange = [this]
    {
        const auto text = drives.getText();
        if (text.isNotEmpty())
            setBrowseRoot(juce::File(text));
    };
    addAndMakeVisible(drives);

    upButton.setTooltip("up one folder");
    upButton.onClick = [this] { showUp(); };
    addAndMakeVisible(upButton);

    pathLabel.setFont(juce::Font(theme::textHeight(11.0f)));
    pathLabel.setColour(juce::Label::textColourId, theme::textDim);
    addAndMakeVisible(pathLabel);

    // The contents list does its scanning in time slices of this thread and would stay empty if it
    // weren't running.
    scanThread.startThread(juce::Thread::Priority::low);

    // The list refers to the filter and the thread, and the tree refers to the list, so each has
    // to outlive the one built on it.
    contents = std::make_unique<juce::DirectoryContentsList>(&audioFilter, scanThread);
    tree = std::make_unique<juce::FileTreeComponent>(*contents);
    tree->setItemHeight(20);
    tree->setColour(juce::FileTreeComponent::backgroundColourId, theme::background);
    tree->setColour(juce::FileTreeComponent::selectedItemBackgroundColourId, theme::accent.withAlpha(0.3f));
    tree->setColour(juce::DirectoryContentsDisplayComponent::highlightColourId, theme::accent.withAlpha(0.3f));
    tree->setColour(juce::FileTreeComponent::textColourId, theme::text);
    tree->setColour(juce::DirectoryContentsDisplayComponent::highlightedTextColourId, theme::text);
    tree->addListener(this);
    tree->setDragAndDropDescription("file");
    addAndMakeVisible(*tree);

    for (auto* button : {&loadA, &loadB})
    {
        // Nothing is selected yet; selectionChanged enables the buttons once a file is.
        button->setEnabled(false);
        addAndMakeVisible(*button);
    }
    loadA.onClick = [this] { loadSelected(1); };
    loadB.onClick = [this] { loadSelected(2); };

    // Must come after the list and the tree exist: the first fill selects an entry and calls
    // setBrowseRoot synchronously, which returns without effect while there is no list.
    refreshDrives();
    setSize(560, 620);
}

FileBrowserPanel::~FileBrowserPanel()
{
    tree->removeListener(this);
    // Waits up to two seconds for the current slice to finish, so no scan is using the list when
    // it is destroyed.
    scanThread.stopThread(2000);
    // The tree's items refer to the list and the thread: the tree goes first.
    tree.reset();
    contents.reset();
}

// Rebuilds the drive box and looks for the earlier choice by its text, since the ids are handed
// out afresh each time. On the first call there is no earlier choice, so the first entry is
// selected and browsed.
void FileBrowserPanel::refreshDrives()
{
    const auto noted = drives.getText();
    drives.clear(juce::dontSendNotification);

    juce::StringArray roots;
    const auto music = juce::File::getSpecialLocation(juce::File::userMusicDirectory);
    if (music.isDirectory())
        roots.add(music.getFullPathName());
    // Added unconditionally, so the box has an entry even without a Music folder or other drives.
    // The Music folder goes in first and is therefore the default when it exists.
    roots.add("/");
    for (const auto& [root, drive] : drives::connected())
        roots.add(root);
    roots.removeDuplicates(false);

    // ComboBox keeps id 0 for "nothing selected", so numbering starts at 1.
    int id = 1;
    for (const auto& root : roots)
        drives.addItem(root, id++);

    for (int i = 0; i < drives.getNumItems(); ++i)
        if (drives.getItemText(i) == noted)
        {
            // Silent, because a notification would call setBrowseRoot and throw the user back from
            // a subfolder to the top of the drive.
            drives.setSelectedItemIndex(i, juce::dontSendNotification);
            return;
        }
    if (drives.getNumItems() > 0)
        drives.setSelectedItemIndex(0, juce::sendNotificationSync);
}

void FileBrowserPanel::setBrowseRoot(const juce::File& folder)
{
    if (contents == nullptr || !folder.isDirectory())
        return;
    contents->setDirectory(folder, true, true);
    // The tree's top item keeps the folder it was made for; a new one follows the list.
    tree->refresh();
    pathLabel.setText(folder.getFullPathName(), juce::dontSendNotification);
}

void FileBrowserPanel::showUp()
{
    // The parent of a root is the root itself, so going up from "/" does nothing. The drive box
    // keeps its choice; only the tree and the path label move.
    const auto current = contents->getDirectory();
    const auto parent = current.getParentDirectory();
    if (parent != current && parent.isDirectory())
        setBrowseRoot(parent);
}

void FileBrowserPanel::loadSelected(int deck)
{
    const auto file = tree->getSelectedFile();
    // A file deleted since it was selected loads nothing.
    if (file.existsAsFile() && loadFile)
        loadFile(file.getFullPathName(), deck);
}

void FileBrowserPanel::selectionChanged()
{
    // A selected folder or a file that has vanished disables both buttons.
    const bool isFile = tree->getSelectedFile().existsAsFile();
    loadA.setEnabled(isFile);
    loadB.setEnabled(isFile);
}

void FileBrowserPanel::fileClicked(const juce::File& file, const juce::MouseEvent& event)
{
    if (event.mods.isPopupMenu())
        showContextMenu(file);
}

void FileBrowserPanel::fileDoubleClicked(const juce::File& file)
{
    if (file.existsAsFile() && loadFile)
        loadFile(file.getFullPathName(), 0);
}

void FileBrowserPanel::paint(juce::Graphics& g)
{
    g.fillAll(theme::background);
}

void FileBrowserPanel::resized()
{
    // Strips are cut from the top and bottom and the tree takes what remains: at 560 x 620 that is
    // 544 x 522, after 48 pixels for the drive and path rows and 34 for the buttons.
    auto area = getLocalBounds().reduced(8);
    auto top = panels::cutTop(area, 24);
    upButton.setBounds(panels::cutRight(top, 52));
    panels::cutRight(top, 6);
    drives.setBounds(top);
    panels::cutTop(area, 4);
    pathLabel.setBounds(panels::cutTop(area, 16));
    panels::cutTop(area, 4);
    auto bottom = panels::cutBottom(area, 28);
    loadB.setBounds(panels::cutRight(bottom, 90));
    panels::cutRight(bottom, 6);
    loadA.setBounds(panels::cutRight(bottom, 90));
    panels::cutBottom(area, 6);
    tree->setBounds(area);
}

// ---- Menus and plans ----------------------------------------------------------------

FileBrowserPanel::MenuTarget FileBrowserPanel::menuTargetFor(const juce::File& file)
{
    // A click on /music/House/a.mp3 gives the folder /music/House, the same folder, name and rule
    // as a click on House itself. The rule may be empty, which applyMenuChoice has to check.
    MenuTarget target;
    target.file = file;
    target.folder = file.isDirectory() ? file : file.getParentDirectory();
    target.name = displayName(target.folder);
    target.rule = folderRule(target.folder);
    return target;
}

juce::PopupMenu FileBrowserPanel::contextMenuFor(const MenuTarget& target) const
{
    juce::PopupMenu menu;
    menu.addSectionHeader(target.name);
    if (target.file.existsAsFile())
    {
        menu.addItem(loadOntoA, "Load onto deck A");
        menu.addItem(loadOntoB, "Load onto deck B");
        menu.addSeparator();
    }
    menu.addItem(crateFromFolder, "Crate from this folder");

    bool hasSubfolder = false;
    // One subfolder is enough to offer the entry, so the iteration stops at the first.
    for (const auto& entry : juce::RangedDirectoryIterator(target.folder, false, "*", juce::File::findDirectories))
    {
        (void)entry;
        hasSubfolder = true;
        break;
    }
    if (hasSubfolder)
        menu.addItem(cratesFromSubfolders, "Crates from this folder and its subfolders");

    juce::PopupMenu smart;
    smart.addItem(smartBpm, "Folder and a BPM range...");
    smart.addItem(smartGenre, "Folder and a genre...");
    smart.addItem(smartKey, "Folder and a key...");
    smart.addItem(smartArtist, "Folder and an artist...");
    smart.addSeparator();
    smart.addItem(smartEditRule, "Folder, and edit the rule...");
    menu.addSubMenu("Smart crate", smart);
    return menu;
}

void FileBrowserPanel::showContextMenu(const juce::File& file)
{
    // A default-constructed File names nothing, so there is no folder to build a menu for.
    if (file == juce::File())
        return;
    auto target = menuTargetFor(file);
    // The menu returns at once and answers later, so the callback holds its own copy of the target
    // and a SafePointer that turns null if the panel is deleted first.
    contextMenuFor(target).showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this),
                                         [panel = juce::Component::SafePointer<FileBrowserPanel>(this), target](int id)
                                         {
                                             if (panel != nullptr)
                                                 panel->applyMenuChoice(id, target);
                                         });
}

void FileBrowserPanel::applyMenuChoice(int id, const MenuTarget& target)
{
    switch (id)
    {
    case loadOntoA:
    case loadOntoB:
        // The menu ids 1 and 2 double as the deck numbers; renumbering them in MenuId would load
        // the wrong deck.
        if (loadFile)
            loadFile(target.file.getFullPathName(), id);
        return;
    case crateFromFolder:
    case cratesFromSubfolders:
    {
        if (!createCrates)
            return;
        // An empty plan means the reason was already reported through showStatus, and createCrates
        // isn't called, so the folder isn't imported either.
        std::vector<CrateSpec> plan;
        if (id == cratesFromSubfolders)
            plan = planSubfolderCrates(target);
        else if (target.rule.isNotEmpty())
            plan.push_back({target.name, target.rule});
        else
            reportNoRule(target.name);
        if (!plan.empty())
            createCrates(target.folder, plan);
        return;
    }
    case smartBpm:
    case smartGenre:
    case smartKey:
    case smartArtist:
    case smartEditRule:
    {
        if (!newSmartCrate)
            return;
        if (target.rule.isEmpty())
        {
            reportNoRule(target.name);
            return;
        }
        // These are starting conditions for the user to edit. For /music/House the BPM entry gives
        // path startswith "/music/House/" AND bpm >= 120 AND bpm <= 130; the plain edit entry adds
        // nothing to the folder rule.
        const char* suffix = id == smartBpm      ? " AND bpm >= 120 AND bpm <= 130"
                             : id == smartGenre  ? " AND genre contains \"\""
                             : id == smartKey    ? " AND key = 8A"
                             : id == smartArtist ? " AND artist contains \"\""
                                                 : "";
        newSmartCrate(target.name, target.rule + suffix);
        return;
    }
    default:
        return;
    }
}

// Turns the folders found into crates, in the order found. If the chosen folder holds audio
// itself, the walk lists it first and its crate already leads; otherwise it is inserted at the
// front. The name tells the two cases apart, since folders below carry a longer name such as
// "House / Deep". A folder without a rule is reported once, by the loop or by the check after it.
std::vector<FileBrowserPanel::CrateSpec> FileBrowserPanel::planSubfolderCrates(const MenuTarget& target)
{
    bool truncated = false;
    const auto folders = foldersHoldingAudio(target.folder, audioFilter, planLimit, truncated);
    std::vector<CrateSpec> plan;
    for (const auto& folder : folders)
    {
        const auto rule = folderRule(folder);
        if (rule.isEmpty())
            reportNoRule(displayName(folder));
        else
            plan.push_back({crateNameFor(target.folder, folder), rule});
    }
    // The chosen folder's own crate always leads: its rule covers everything below.
    if (plan.empty() || plan.front().name != target.name)
    {
        if (target.rule.isNotEmpty())
            plan.insert(plan.begin(), {target.name, target.rule});
        else if (folders.isEmpty() || folders.getFirst() != target.folder)
            reportNoRule(target.name); // the walk above did not report it
    }
    return plan;
}

void FileBrowserPanel::reportNoRule(const juce::String& name)
{
    if (showStatus)
        showStatus("cannot make a rule for " + name + " - its path holds both kinds of quote");
}

// Builds the rule for /music/House as path startswith "/music/House/", which leaves out
// /music/House Classics. The root already ends in a slash and gets no second one. The quote chosen
// is one the path doesn't contain, because nothing is escaped here; with both kinds in the path
// the result is empty, and callers must test for that.
juce::String FileBrowserPanel::folderRule(const juce::File& folder)
{
    auto path = folder.getFullPathName();
    // In and below the folder, not its siblings that share the name's start.
    if (!path.endsWithChar('/'))
        path << '/';
    const bool hasDouble = path.containsChar('"');
    const bool hasSingle = path.containsChar('\'');
    if (hasDouble && hasSingle)
        return {};
    const auto quote = hasDouble ? juce::String("'") : juce::String("\"");
    return "path startswith " + quote + path + quote;
}

juce::Array<juce::File> FileBrowserPanel::foldersHoldingAudio(const juce::File& root,
                                                              const juce::WildcardFileFilter& filter, int limit,
                                                              bool& truncated)
{
    truncated = false;
    juce::Array<juce::File> found;
    if (!root.isDirectory())
        return found;
    if (holdsAudioDirectly(root, filter))
        found.add(root);
    // Covers all levels below the root, which was tested separately above because the iterator
    // doesn't return its starting folder.
    for (const auto& entry : juce::RangedDirectoryIterator(root, true, "*", juce::File::findDirectories,
                                                           juce::File::FollowSymlinks::noCycles))
    {
        // Tested before looking into the next folder, so truncated means that folders were left
        // unvisited, not that they hold audio. Reaching the limit on the very last folder leaves
        // it false.
        if (found.size() >= limit)
        {
            truncated = true;
            break;
        }
        if (holdsAudioDirectly(entry.getFile(), filter))
            found.add(entry.getFile());
    }
    return found;
}

juce::String FileBrowserPanel::crateNameFor(const juce::File& root, const juce::File& folder)
{
    const auto rootName = displayName(root);
    if (folder == root)
        return rootName;
    // The path is taken relative to the root, then its separators are spaced out: Deep/2020 below
    // House becomes "House / Deep / 2020". Keeping the whole path gives folders of the same name
    // in different places different crate names.
    const auto relative = folder.getRelativePathFrom(root).replaceCharacter('\\', '/');
    return rootName + " / " + relative.replace("/", " / ");
}
} // namespace zorvan
