// GO LIVE as a DJ does it, through the main window's own hooks: the password prompt
// hands what was typed to the desktop's secret store (a private Secret Service), and a
// press of GO LIVE takes a station on a local Debian icecast2 live while a deck plays a
// tone that a listener then hears from the server. Neither the log file nor the settings
// file ever holds the password.
#include "tests/shell/MainWindowTestAccess.h"

#include "app/foundation/ZorvanLogger.h"
#include "app/view/ViewLayout.h"
#include "engine/foundation/AppSettings.h"
#include "engine/foundation/DataFolders.h"
#include "engine/foundation/SecretStore.h"
#include "tests/broadcast/Peers.h"
#include "tests/support/Fixtures.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/JackDevices.h"
#include "tests/support/Processes.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace zorvan;
using testkit::runMessageLoopFor;
using testkit::runMessageLoopUntil;

namespace
{
constexpr double rate = 48000.0; // the private JACK server's rate
constexpr double toneHz = 440.0;

using testkit::desktopIsEmpty;
using testkit::jackDeviceId;

BroadcastServer::Destination localStation(int port)
{
    BroadcastServer::Destination station;
    station.label = "Local Night";
    station.host = "127.0.0.1";
    station.port = port;
    station.mount = "/night.mp3";
    station.tls = false;
    station.enabled = false; // GO LIVE on the only station switches it on
    return station;
}

// A key as the window system delivers it: to the focused component, then up its parents.
void press(juce::Component& target, const juce::KeyPress& key)
{
    for (auto* c = &target; c != nullptr; c = c->getParentComponent())
        if (c->keyPressed(key))
            return;
    ADD_FAILURE() << "nothing took " << key.getTextDescription();
}

// Types the text key by key into the prompt's field, as a keyboard would.
void type(juce::TextEditor& editor, const juce::String& text)
{
    for (auto character : text)
        editor.keyPressed(juce::KeyPress(0, juce::ModifierKeys(), character));
}

// The tone as a listener hears it from the server: a few seconds decoded to WAV, read on
// a thread of its own while the window goes on running.
double frequencyHeardAt(const juce::String& url, const juce::File& wav, juce::String& failure)
{
    std::atomic<bool> done{false};
    fixtures::ProgramResult result;
    std::thread listener(
        [&]
        {
            result = fixtures::runProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-t", "3",
                                           "-i", url, wav.getFullPathName()},
                                          30000);
            done = true;
        });
    runMessageLoopUntil([&] { return done.load(); }, 40000);
    listener.join();
    juce::AudioBuffer<float> audio;
    double heardRate = 0;
    if (result.exitCode != 0 || !fixtures::readAudio(wav, audio, heardRate))
    {
        failure = result.output;
        return 0.0;
    }
    const int quarter = audio.getNumSamples() / 4;
    return testkit::measureFrequency(audio.getReadPointer(0) + quarter, 2 * quarter, heardRate);
}

class GoLiveThroughWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testkit::expectPrivateHome();
        testkit::ensureGuiEnvironment();
        dataDirectory().createDirectory();
        // The program's own logger, so its log file is the one a user would send us.
        juce::Logger::setCurrentLogger(&logger);
        SecretStore::forget(BroadcastServer::passwordKeyFor(0));

        window = std::make_unique<MainWindow>("ZORVAN DECK");
        engine = std::make_unique<MainWindowTestAccess>(*window);
        engine->cancelEngineStart();
        engine->setLocalBroadcastPort(peers::freePort());
        engine->makeDeviceManager();
        engine->devices().scanDevices(true);
        engine->fillHooks();
    }

    void TearDown() override
    {
        engine.reset();
        window.reset();
        runMessageLoopUntil(desktopIsEmpty, 5000);
        juce::Logger::setCurrentLogger(nullptr);
        SecretStore::forget(BroadcastServer::passwordKeyFor(0));
        BroadcastServer::writeDestinationsToSettings({});
    }

    PerformanceView& view() { return engine->view(); }

    // Nowhere but the secret store: not the log file, not the settings file, not the
    // status line.
    void expectSecretOnlyInTheKeyring(const juce::String& secret)
    {
        appSettings().saveIfNeeded();
        EXPECT_FALSE(logger.getLogFile().loadFileAsString().contains(secret)) << "the log holds the password";
        EXPECT_FALSE(appSettings().getFile().loadFileAsString().contains(secret)) << "the settings hold it";
        EXPECT_FALSE(view().getLastStatus().contains(secret));
        EXPECT_FALSE(view().getStatusLabel().getText().contains(secret));
    }

    // Waits for the prompt the way a user waits to see it.
    juce::TextEditor* promptField()
    {
        runMessageLoopUntil([&] { return view().getPasswordEditor() != nullptr; }, 3000);
        return view().getPasswordEditor();
    }

    bool promptClosed()
    {
        return runMessageLoopUntil([&] { return view().getPasswordPrompt() == nullptr; }, 3000);
    }

    ZorvanLogger logger;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<MainWindowTestAccess> engine;
};
} // namespace

TEST_F(GoLiveThroughWindow, ThePromptHandsThePasswordToTheKeyringAndNowhereElse)
{
    const juce::String secret = u8"Zv-s3cr\u00e9t \"quoted\" & <angled> \\ \U0001F3A7";
    const auto key = BroadcastServer::passwordKeyFor(0);
    BroadcastServer::writeDestinationsToSettings({localStation(8000)});

    struct Step
    {
        const char* what;
        juce::String typed;
        int key;
        juce::String stored, status;
    };
    const Step steps[] = {
        {"Escape stores nothing and says nothing", secret, juce::KeyPress::escapeKey, "", ""},
        {"Return saves", secret, juce::KeyPress::returnKey, secret, "station 1 password saved"},
        {"an empty one forgets", "", juce::KeyPress::returnKey, "", "station 1 password forgotten"},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.what);
        const auto statusBefore = view().getLastStatus();
        view().promptForSourcePassword(0);
        auto* field = promptField();
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(view().getPasswordPrompt()->getName(), "Source password - Local Night");
        EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1) << "only the prompt";
        field->selectAll();
        if (step.typed.isEmpty())
            field->keyPressed(juce::KeyPress(juce::KeyPress::deleteKey));
        else
            type(*field, step.typed);
        ASSERT_EQ(field->getText(), step.typed);
        press(*field, juce::KeyPress(step.key));
        ASSERT_TRUE(promptClosed());
        EXPECT_EQ(SecretStore::read(key), step.stored);
        EXPECT_EQ(view().hasStationPassword(0), step.stored.isNotEmpty());
        EXPECT_EQ(view().getLastStatus(), step.status.isEmpty() ? statusBefore : step.status);
    }
    EXPECT_TRUE(logger.getLogFile().loadFileAsString().contains("broadcast: station 1 password saved"));
    expectSecretOnlyInTheKeyring(secret);
    expectSecretOnlyInTheKeyring("s3cr");
}

TEST_F(GoLiveThroughWindow, GoLiveTakesALocalIcecastStationLiveAndAListenerHearsTheDeck)
{
    const juce::String sourcePassword = "Zv-night_source-2026";
    peers::Icecast::Settings settings;
    settings.sourcePassword = sourcePassword;
    peers::Icecast icecast(settings);
    ASSERT_TRUE(icecast.isUp()) << icecast.errorLog();
    BroadcastServer::writeDestinationsToSettings({localStation(icecast.port())});

    const auto id = jackDeviceId(engine->devices());
    ASSERT_GE(id, 0) << "the private JACK server's device";
    ASSERT_TRUE(window->openAudioDevice(id));
    engine->restoreRouting();
    const auto tone = dataDirectory().getChildFile("tone-440.wav");
    ASSERT_TRUE(fixtures::writeWav(tone, fixtures::tone(toneHz, 60.0, rate, 2, 0.5f), rate));
    ASSERT_TRUE(engine->deck(1).loadTrack(tone.getFullPathName().toStdString()));
    engine->deck(1).play();

    // The first press finds no password and asks for it.
    auto& button = view().getGoLiveButton();
    EXPECT_EQ(button.getButtonText(), "GO LIVE");
    button.triggerClick();
    auto* field = promptField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(view().getLastStatus(), "set the password for Local Night, then GO LIVE");
    type(*field, sourcePassword);
    press(*field, juce::KeyPress(juce::KeyPress::returnKey));
    ASSERT_TRUE(promptClosed());
    EXPECT_EQ(SecretStore::read(BroadcastServer::passwordKeyFor(0)), sourcePassword);

    // The second takes the station live; the button follows the server.
    button.triggerClick();
    ASSERT_TRUE(runMessageLoopUntil([&] { return engine->broadcast().isLive(0); }, 20000))
        << engine->broadcast().getDestinationStatus(0) << "\n"
        << icecast.errorLog();
    EXPECT_EQ(view().getLastStatus(), "going live on Local Night - asked for explicitly");
    // Too long for the status line: whole under the mouse.
    // (JUCE's tooltip getter is not const.)
    EXPECT_EQ(const_cast<juce::Label&>(view().getStatusLabel()).getTooltip(), view().getLastStatus());
    EXPECT_TRUE(BroadcastServer::readDestinationsFromSettings().front().enabled);
    EXPECT_TRUE(runMessageLoopUntil([&] { return button.getToggleState(); }, 3000));
    EXPECT_EQ(button.getButtonText(), "END LIVE");
    EXPECT_EQ(button.getTooltip(), "on air on 1 of 1 - press to end");
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    {
        const auto& bar = view();
        const auto top = juce::Rectangle<int>(0, 0, bar.getWidth(), ViewLayout::topBarHeight);
        testkit::savePicture(view().createComponentSnapshot(top), "top-bar-live.png");
    }

    testkit::TempFolder folder;
    const auto url = "http://127.0.0.1:" + juce::String(icecast.port()) + "/night.mp3";
    juce::String failure;
    EXPECT_NEAR(frequencyHeardAt(url, folder.file("heard.wav"), failure), toneHz, 2.0) << failure;

    // END LIVE takes it off air.
    button.triggerClick();
    ASSERT_TRUE(runMessageLoopUntil([&] { return !engine->broadcast().isLive(0); }, 10000));
    EXPECT_EQ(view().getLastStatus(), "off air");
    // The button stays lit until the server has hung up.
    EXPECT_TRUE(
        runMessageLoopUntil([&] { return button.getButtonText() == "GO LIVE" && !button.getToggleState(); }, 10000))
        << button.getButtonText() << " " << engine->broadcast().getDestinationStatus(0);
    engine->deck(1).stop();

    expectSecretOnlyInTheKeyring(sourcePassword);
}
