/*
 * Tests the routing matrix as an editable table of routes with a separate published copy. Edits
 * such as mapping, mirrors, stock rigs and remapping by card name change the table, and the
 * published routes show them once publish has run. Profiles are named snapshots of the table that
 * save and load carry through an XML file. A refused load has to leave routes, profiles and file
 * as they were, so those tests put known state in place first and check it afterwards.
 */
#include "engine/devices/RoutingMatrix.h"
#include "engine/devices/StockRig.h"

#include "tests/support/TestSupport.h"

namespace zorvan
{
namespace
{
using Published = RoutingMatrix::PublishedRoute;

void expectPublished(const Published& route, int device, int start, int count)
{
    EXPECT_TRUE(route.valid);
    EXPECT_EQ(route.device, device);
    EXPECT_EQ(route.startChannel, start);
    EXPECT_EQ(route.count, count);
}

TEST(RoutingMatrix, SourceNamesRoundTripExactly)
{
    for (int value = 0; value < numRoutingSources; ++value)
    {
        const auto source = static_cast<RoutingSource>(value);
        RoutingSource parsed = MASTER;
        ASSERT_TRUE(RoutingMatrix::sourceFromString(RoutingMatrix::sourceToString(source), parsed));
        EXPECT_EQ(parsed, source);
    }
    EXPECT_EQ(RoutingMatrix::sourceToString(BROADCAST_BUS), "BROADCAST_BUS");
    EXPECT_EQ(RoutingMatrix::sourceToString(static_cast<RoutingSource>(21)), "UNKNOWN");
    RoutingSource untouched = SAMPLER;
    // Names are matched with their case, and a failed parse leaves the output argument alone:
    // SAMPLER, put there beforehand, is still there.
    EXPECT_FALSE(RoutingMatrix::sourceFromString("deck_1", untouched));
    EXPECT_EQ(untouched, SAMPLER);
}

TEST(RoutingMatrix, RouteWordsRoundTrip)
{
    struct Case
    {
        RoutingSource source;
        int device, start, count, expectedDevice, expectedStart, expectedCount;
    };
    // Device, start and count each come back as 16 unsigned bits, so 65535 is the largest value
    // that survives as given. 70000 - 65536 gives 4464, and -1 reads back as 65535.
    const Case cases[] = {
        {MASTER, 0, 0, 2, 0, 0, 2},
        {HEADPHONES, 3, 6, 2, 3, 6, 2},
        {DECK_4, 65535, 65535, 65535, 65535, 65535, 65535},
        {BROADCAST_BUS, 70000, 1, 8, 4464, 1, 8}, // only the low 16 bits travel
        {TIMECODE_2, 1, -1, 2, 1, 65535, 2},
    };
    RoutingMatrix matrix;
    for (const auto& c : cases)
        matrix.mapSource(c.source, c.device, c.start, c.count, "card");
    for (const auto& c : cases)
        EXPECT_FALSE(matrix.published(c.source).valid) << "nothing is visible before publish";
    matrix.publish();
    for (const auto& c : cases)
        expectPublished(matrix.published(c.source), c.expectedDevice, c.expectedStart, c.expectedCount);
    EXPECT_FALSE(matrix.published(SAMPLER).valid);

    matrix.unmap(HEADPHONES);
    matrix.publish();
    EXPECT_FALSE(matrix.published(HEADPHONES).valid);
    expectPublished(matrix.published(MASTER), 0, 0, 2);
}

TEST(RoutingMatrix, OutOfRangeReadsAreInvalid)
{
    RoutingMatrix matrix;
    matrix.mapSource(MASTER, 1, 0, 2, "");
    matrix.addMasterMirror(1, 2, 2, "");
    matrix.publish();
    // An index outside the range yields an invalid route, not a read past the table. Mirror slots
    // run from 0 to 3, so 4 is the first past the end. Slot 1 is in range but empty and looks the
    // same to the caller.
    EXPECT_FALSE(matrix.published(static_cast<RoutingSource>(21)).valid);
    EXPECT_FALSE(matrix.published(static_cast<RoutingSource>(-1)).valid);
    EXPECT_FALSE(matrix.publishedMirror(-1).valid);
    EXPECT_FALSE(matrix.publishedMirror(4).valid);
    expectPublished(matrix.publishedMirror(0), 1, 2, 2);
    EXPECT_FALSE(matrix.publishedMirror(1).valid);
}

TEST(RoutingMatrix, ConflictsAreReportedButNotRefused)
{
    RoutingMatrix matrix;
    matrix.mapSource(MASTER, 0, 0, 2, "");
    matrix.mapSource(DECK_1, 0, 1, 2, ""); // overlaps channel 1
    ASSERT_TRUE(matrix.isSourceMapped(DECK_1));
    // The last argument names the source that asks. Channels 1-2 are DECK_1's own, and the answer
    // is still a conflict because the master covers 0-1 and the two share channel 1.
    EXPECT_TRUE(matrix.channelConflict(0, 1, 2, DECK_1));
    EXPECT_TRUE(matrix.channelConflict(0, 0, 2, HEADPHONES));
    EXPECT_FALSE(matrix.channelConflict(0, 3, 2, HEADPHONES));
    EXPECT_FALSE(matrix.channelConflict(1, 0, 2, HEADPHONES));
    // This query names no asking source. Channels 2-3 fail because DECK_1 reaches to channel 2,
    // while 3-4 are free.
    EXPECT_FALSE(matrix.isChannelAvailable(0, 2, 2));
    EXPECT_TRUE(matrix.isChannelAvailable(0, 3, 2));

    // Mirrors count against every source but the master itself.
    matrix.addMasterMirror(0, 6, 2, "");
    // The mirror covers 6-7, so touching its second channel is enough to clash. The master may
    // reuse its own mirror's channel, while the query without a source still calls it taken.
    EXPECT_TRUE(matrix.channelConflict(0, 7, 1, BOOTH));
    EXPECT_FALSE(matrix.channelConflict(0, 7, 1, MASTER));
    EXPECT_FALSE(matrix.isChannelAvailable(0, 7, 1));
}

TEST(RoutingMatrix, MasterMirrors)
{
    RoutingMatrix matrix;
    EXPECT_TRUE(matrix.addMasterMirror(0, 0, 2, "a")); // becomes the master route
    ASSERT_NE(matrix.getRouting(MASTER), nullptr);
    EXPECT_TRUE(matrix.getMasterMirrors().empty());
    EXPECT_FALSE(matrix.addMasterMirror(0, 0, 2, "a")) << "the master already starts there";
    for (int mirror = 0; mirror < 4; ++mirror)
        EXPECT_TRUE(matrix.addMasterMirror(1, 2 * mirror, 2, "b"));
    EXPECT_FALSE(matrix.addMasterMirror(2, 0, 2, "c")) << "a fifth mirror";
    // Only a destination's first channel matches: 4 starts a mirror, while 5 is that mirror's
    // second channel.
    EXPECT_TRUE(matrix.isMasterDestination(1, 4));
    EXPECT_FALSE(matrix.isMasterDestination(1, 5));

    matrix.removeMasterDestination(1, 2); // a mirror; the others keep their order
    ASSERT_EQ(matrix.getMasterMirrors().size(), 3u);
    EXPECT_EQ(matrix.getMasterMirrors()[0].startChannel, 0);
    EXPECT_EQ(matrix.getMasterMirrors()[1].startChannel, 4);

    matrix.removeMasterDestination(0, 0); // the master: the first mirror takes its place
    ASSERT_NE(matrix.getRouting(MASTER), nullptr);
    // The mirror at 1:0 moved up, so the master stays routed and the list keeps the two at 4 and
    // 6.
    EXPECT_EQ(matrix.getRouting(MASTER)->device, 1);
    EXPECT_EQ(matrix.getRouting(MASTER)->startChannel, 0);
    EXPECT_EQ(matrix.getMasterMirrors().size(), 2u);

    // Unmapping differs from removing one destination: no mirror is promoted, and the whole list
    // goes with the master.
    matrix.unmap(MASTER);
    EXPECT_FALSE(matrix.isSourceMapped(MASTER));
    EXPECT_TRUE(matrix.getMasterMirrors().empty());
    matrix.publish();
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_FALSE(matrix.publishedMirror(slot).valid);
}

TEST(RoutingMatrix, ASixMasterProfileLoadsAsOneMasterAndFourMirrors)
{
    RoutingMatrix matrix;
    matrix.mapSource(MASTER, 0, 0, 2, "");
    for (int mirror = 0; mirror < 4; ++mirror)
        matrix.addMasterMirror(1, 2 * mirror, 2, "");
    testkit::TempFolder folder;
    const auto file = folder.file("six.xml");
    ASSERT_TRUE(file.replaceWithText(R"(<?xml version="1.0" encoding="UTF-8"?>
<ZorvanRigProfiles version="1" active="six">
  <Profile name="six">
    <Route source="MASTER" device="0" deviceName="" start="0" count="2"/>
    <Route source="MASTER" device="1" deviceName="" start="0" count="2"/>
    <Route source="MASTER" device="1" deviceName="" start="2" count="2"/>
    <Route source="MASTER" device="1" deviceName="" start="4" count="2"/>
    <Route source="MASTER" device="1" deviceName="" start="6" count="2"/>
    <Route source="MASTER" device="1" deviceName="" start="8" count="2"/>
    <Route source="deck_1" device="1" start="8"/>
    <Route source="DECK_1" device="2"/>
  </Profile>
</ZorvanRigProfiles>
)"));
    // The file gives MASTER six routes. The first becomes the main one, the next four become
    // mirrors with starts 0 to 6, and the sixth, at start 8, is dropped without failing the load.
    ASSERT_TRUE(matrix.load(file));
    EXPECT_EQ(matrix.getRouting(MASTER)->device, 0);
    ASSERT_EQ(matrix.getMasterMirrors().size(), 4u);
    EXPECT_EQ(matrix.getMasterMirrors().back().startChannel, 6);
    // The lower-case source is skipped; the defaults fill what the route leaves out.
    const auto* deck = matrix.getRouting(DECK_1);
    ASSERT_NE(deck, nullptr);
    EXPECT_EQ(deck->device, 2);
    EXPECT_EQ(deck->startChannel, 0);
    EXPECT_EQ(deck->count, 2);
    // One master, four mirrors and DECK_1 make six: mirrors are listed along with the mapped
    // sources.
    EXPECT_EQ(matrix.getAllRoutings().size(), 6u);
}

TEST(RoutingMatrix, ProfilesWrittenAndReadBackAreEqual)
{
    RoutingMatrix original;
    applyStockRig(original, externalMixerRig, 3, "USB Mixer");
    applyStockRig(original, internalMixerRig, 1, "Built-in \"Card\" & <more>");
    original.addMasterMirror(2, 4, 2, "Booth card");
    original.mapSource(MIC_1, 2, 0, 1, "Booth card");
    original.saveProfile("Club night");
    original.mapSource(SAMPLER, 5, 10, 2, "");
    original.saveProfile("A first");
    original.loadProfile("Club night"); // the active one is not the last saved

    testkit::TempFolder folder;
    const auto file = folder.file("rig-profiles.xml");
    ASSERT_TRUE(original.save(file));

    RoutingMatrix copy;
    ASSERT_TRUE(copy.load(file));
    EXPECT_EQ(copy.getActiveProfile(), "Club night");
    ASSERT_EQ(copy.getProfileNames(), original.getProfileNames());
    EXPECT_EQ(copy.getProfileNames().front(), "A first"); // byte order: 'A' before 'C', 'E', 'I'
    // Routes are compared by making each profile current in both matrices. That changes the active
    // profile, so the active name is checked before this loop.
    for (const auto& name : original.getProfileNames())
    {
        ASSERT_TRUE(original.loadProfile(name));
        ASSERT_TRUE(copy.loadProfile(name));
        EXPECT_EQ(copy.getAllRoutings(), original.getAllRoutings()) << name;
    }

    // A round trip would also pass if save and load agreed on a different layout, so the raw XML
    // is read as well. Attributes are looked up by position, which fixes their order.
    const auto root = juce::parseXML(file);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->hasTagName("ZorvanRigProfiles"));
    EXPECT_EQ(root->getAttributeName(0), "version");
    EXPECT_EQ(root->getAttributeName(1), "active");
    const auto* route = root->getChildByName("Profile")->getChildByName("Route");
    ASSERT_NE(route, nullptr);
    const juce::StringArray expectedOrder{"source", "device", "deviceName", "start", "count"};
    for (int i = 0; i < expectedOrder.size(); ++i)
        EXPECT_EQ(route->getAttributeName(i), expectedOrder[i]);
}

TEST(RoutingMatrix, StockRigs)
{
    EXPECT_EQ(stockRigName(0), "Internal mixer");
    EXPECT_EQ(stockRigName(1), "External mixer");
    EXPECT_EQ(stockRigName(7), "Internal mixer");

    RoutingMatrix matrix;
    // These calls leave card 9 with BOOTH, a master (the first mirror call finds none and becomes
    // it) and one mirror. The four routes counted later show that applying a rig clears the
    // earlier ones.
    matrix.mapSource(BOOTH, 9, 0, 2, "");
    matrix.addMasterMirror(9, 4, 2, "");
    matrix.addMasterMirror(9, 6, 2, "");
    applyStockRig(matrix, externalMixerRig, 4, "Mixer");
    const auto routes = matrix.getAllRoutings();
    ASSERT_EQ(routes.size(), 4u);
    const RoutingSource expected[] = {DECK_1, DECK_2, TIMECODE_1, TIMECODE_2};
    const int starts[] = {0, 2, 0, 2};
    for (size_t i = 0; i < routes.size(); ++i)
    {
        EXPECT_EQ(routes[i].source, expected[i]);
        EXPECT_EQ(routes[i].device, 4);
        EXPECT_EQ(routes[i].startChannel, starts[i]);
        EXPECT_EQ(routes[i].count, 2);
        EXPECT_EQ(routes[i].deviceName, "Mixer");
    }
    EXPECT_EQ(matrix.getActiveProfile(), "External mixer");
    EXPECT_FALSE(matrix.published(DECK_1).valid) << "applying a rig does not publish";
}

TEST(RoutingMatrix, RoutesFollowTheirCardByNameAfterARescan)
{
    RoutingMatrix matrix;
    matrix.mapSource(MASTER, 0, 0, 2, "Main card");
    matrix.mapSource(HEADPHONES, 1, 0, 2, "Headphone card");
    matrix.mapSource(MIC_1, 2, 0, 1, "Unplugged card");
    matrix.mapSource(BOOTH, 7, 0, 2, ""); // no name: never moved
    matrix.addMasterMirror(1, 2, 2, "Headphone card");

    // After the rescan the headphone card is number 4 and the third card is gone.
    const auto lookup = [](const std::string& name)
    {
        if (name == "Main card")
            return 0;
        if (name == "Headphone card")
            return 4;
        return -1;
    };
    // The result counts routes whose card number changed, mirrors included: HEADPHONES and the
    // mirror go from 1 to 4. The main card is already number 0, so MASTER is matched but not
    // counted.
    EXPECT_EQ(matrix.remapDevicesByName(lookup), 2);
    EXPECT_EQ(matrix.getRouting(MASTER)->device, 0);
    EXPECT_EQ(matrix.getRouting(HEADPHONES)->device, 4);
    EXPECT_EQ(matrix.getMasterMirrors()[0].device, 4);
    EXPECT_EQ(matrix.getRouting(MIC_1)->device, 2) << "an absent card leaves the route as it was";
    EXPECT_EQ(matrix.getRouting(BOOTH)->device, 7);
    EXPECT_EQ(matrix.remapDevicesByName(lookup), 0);
    EXPECT_EQ(matrix.remapDevicesByName({}), 0);
    EXPECT_FALSE(matrix.published(HEADPHONES).valid) << "remapping does not publish";
}

TEST(RoutingMatrix, UnknownProfileIsRefusedAndChangesNothing)
{
    RoutingMatrix matrix;
    matrix.mapSource(MASTER, 0, 0, 2, "");
    matrix.saveProfile("kept");
    EXPECT_FALSE(matrix.loadProfile("missing"));
    EXPECT_EQ(matrix.getActiveProfile(), "kept");
    EXPECT_TRUE(matrix.isSourceMapped(MASTER));
    // Deleting removes the stored snapshot but not the active name, so that name can refer to a
    // profile that no longer exists. A file can be in the same state, which the next test loads.
    matrix.deleteProfile("kept");
    EXPECT_TRUE(matrix.getProfileNames().empty());
    EXPECT_EQ(matrix.getActiveProfile(), "kept");
}

TEST(RoutingMatrix, ActiveNameOfAMissingProfileLoadsTheFirstByName)
{
    testkit::TempFolder folder;
    const auto file = folder.file("rigs.xml");
    // The active name matches no profile, and zeta stands ahead of alpha in the file, so choosing
    // by name and choosing by file position give different results.
    ASSERT_TRUE(file.replaceWithText(R"(<ZorvanRigProfiles version="1" active="gone">
  <Profile name="zeta"><Route source="BOOTH" device="1" deviceName="x" start="2" count="2"/></Profile>
  <Profile name="alpha"><Route source="HEADPHONES" device="3" deviceName="y" start="4" count="2"/></Profile>
  <Profile name=""><Route source="MASTER" device="9"/></Profile>
</ZorvanRigProfiles>)"));
    RoutingMatrix matrix;
    ASSERT_TRUE(matrix.load(file));
    EXPECT_EQ(matrix.getActiveProfile(), "alpha");
    EXPECT_EQ(matrix.getProfileNames(), (std::vector<std::string>{"alpha", "zeta"}));
    EXPECT_TRUE(matrix.isSourceMapped(HEADPHONES));
    EXPECT_FALSE(matrix.isSourceMapped(BOOTH));
}

TEST(RoutingMatrix, UnusableProfileFilesAreIgnoredAndLeftInPlace)
{
    // Comes first because the rest of the test overwrites and finally deletes the default profile
    // file.
    testkit::expectPrivateHome();
    const auto file = RoutingMatrix::getDefaultFile();
    EXPECT_EQ(file.getFileName(), "rig-profiles.xml");
    EXPECT_TRUE(file.getParentDirectory().isDirectory());

    // The bodies fail for different reasons. The one with the other root is well-formed and holds
    // a profile, so the root's name is what gets it refused.
    const juce::String bodies[] = {
        "<ZorvanRigProfiles version=\"1\"><Profile name=\"a\">", // cut short
        "not xml at all \x01\x02",
        "<OtherRoot version=\"1\" active=\"a\"><Profile name=\"a\"><Route source=\"MASTER\"/></Profile></OtherRoot>",
        "",
    };
    for (const auto& body : bodies)
    {
        ASSERT_TRUE(file.replaceWithText(body));
        RoutingMatrix matrix;
        matrix.mapSource(BOOTH, 1, 0, 2, "card");
        matrix.saveProfile("mine");
        EXPECT_FALSE(matrix.load(file)) << body;
        EXPECT_EQ(matrix.getProfileNames(), std::vector<std::string>{"mine"});
        EXPECT_TRUE(matrix.isSourceMapped(BOOTH));
        EXPECT_EQ(matrix.getActiveProfile(), "mine");
        EXPECT_TRUE(file.existsAsFile());
        EXPECT_EQ(file.loadFileAsString(), body) << "the file is left as it was";
    }

    file.deleteFile();
    RoutingMatrix matrix;
    EXPECT_FALSE(matrix.load(file));
    EXPECT_FALSE(file.existsAsFile());
}

// A rig file in another encoding, cut inside a character or not text is refused before
// the XML parser sees it (that parser would read past the end of such a text) and is
// left in place; UTF-8 with its mark and UTF-16 with its mark load.
TEST(RoutingMatrix, RigFilesThatAreNoReadableTextAreRefusedAndTheOtherEncodingsRead)
{
    testkit::expectPrivateHome();
    const auto file = RoutingMatrix::getDefaultFile();
    // The accented letter takes two bytes in UTF-8 and one in Latin-1, so the name shows whether a
    // file was decoded in the right encoding.
    const juce::String name = juce::String::fromUTF8("Caf\xc3\xa9 rig");
    const juce::String rig = "<ZorvanRigProfiles version=\"1\" active=\"" + name + "\"><Profile name=\"" + name +
                             "\"><Route source=\"MASTER\" device=\"0\" start=\"2\" count=\"2\"/></Profile>"
                             "</ZorvanRigProfiles>";
    const auto encoded = [&rig](bool mark, bool wide)
    {
        juce::MemoryOutputStream out;
        if (mark && !wide)
            out.write("\xef\xbb\xbf", 3);
        // The wide flag is passed twice: as the choice of UTF-16 and as the request for its byte
        // order mark. For UTF-8 writeText adds no mark, so the three bytes above are written by
        // hand. The null line ending leaves the text as it is.
        out.writeText(rig, wide, wide, nullptr);
        return out.getMemoryBlock();
    };
    // In UTF-8 the byte e9 opens a three-byte character, but a quote follows here, so this is not
    // valid UTF-8.
    const char latin1[] = "<ZorvanRigProfiles version=\"1\" active=\"Caf\xe9\"><Profile name=\"Caf\xe9\"><Route "
                          "source=\"MASTER\" device=\"0\" start=\"2\" count=\"2\"/></Profile></ZorvanRigProfiles>";
    const char cut[] = "<ZorvanRigProfiles version=\"1\" active=\"Caf\xc3";
    // The zero bytes inside would end a C string early. These texts are arrays so that sizeof
    // gives the full length, less the closing zero, in the table below.
    const char binary[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR";
    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        bool loads;
    } cases[] = {
        {"UTF-8", encoded(false, false), true},
        {"UTF-8 with its mark", encoded(true, false), true},
        {"UTF-16 with its mark", encoded(true, true), true},
        {"Latin-1", juce::MemoryBlock(latin1, sizeof(latin1) - 1), false},
        {"cut inside a character", juce::MemoryBlock(cut, sizeof(cut) - 1), false},
        {"binary", juce::MemoryBlock(binary, sizeof(binary) - 1), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(file.replaceWithData(c.bytes.getData(), c.bytes.getSize()));
        RoutingMatrix matrix;
        matrix.mapSource(BOOTH, 1, 0, 2, "card");
        EXPECT_EQ(matrix.load(file), c.loads);
        if (c.loads)
        {
            EXPECT_EQ(juce::String::fromUTF8(matrix.getActiveProfile().c_str()), name);
            matrix.publish();
            expectPublished(matrix.published(MASTER), 0, 2, 2);
        }
        else
        {
            EXPECT_TRUE(matrix.isSourceMapped(BOOTH)) << "the routing stays as it was";
            juce::MemoryBlock now;
            file.loadFileAsData(now);
            EXPECT_EQ(now, c.bytes) << "the file is left in place";
        }
    }
    file.deleteFile();
}
} // namespace
} // namespace zorvan
