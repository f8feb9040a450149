#pragma once

#include "engine/analysis/WaveformAnalyzer.h"
#include "engine/library/database/TrackLibrary.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace zorvan
{
class DeckProcessor;
class WaveformCanvas;

// The scrolling picture of one deck's track: a band-coloured waveform zoomed around the
// playhead with beat ticks, hot cues, the loop, censor regions, synced lyrics and the
// track's mix-in and mix-out marks, above (or below) an overview strip of the whole
// track; or the overview strip alone. It is also a control surface: the strip seeks and
// holds the draggable mix marks, the main area scratches like a platter, a right-drag,
// the wheel or a pinch zooms, and a right-click on the strip opens the mix-point menu.
//
// Drawing reads the deck afresh at every paint; nothing of the track is kept but the
// overview image (redrawn for a new waveform object, strip size or deck colour) and the
// mix points and lyrics fetched through the hooks when the track path changes. The
// owner repaints the display on its own timer; it has none.
//
// Coordinates: the component draws its content either as it is or turned by a quarter
// turn (vertical), so the time axis runs along the content's x. Every geometry function,
// drawing step and mouse handler works in content coordinates (`toContent`); the
// drawing goes through a WaveformCanvas, which turns it on the way to the screen.
//
// Threading: message thread only. The waveform, beat analysis and censor-region list
// are shared objects the deck publishes atomically; each paint loads each one once.
class WaveformDisplay : public juce::Component
{
public:
    static constexpr double minZoomSeconds = 2.0;
    static constexpr double maxZoomSeconds = 120.0;

    // The deck must outlive the display; deckNumber is 1 to 4 (others take deck 1's colour).
    WaveformDisplay(DeckProcessor& deck, int deckNumber);
    ~WaveformDisplay() override;

    // Hooks the owner fills; each may stay empty.
    std::function<TrackLibrary::MixPoints(const juce::String& path)> getMixPoints;
    std::function<void(const juce::String& path, TrackLibrary::MixPoints)> onMixPointsChanged;
    std::function<TrackLibrary::Lyrics(const juce::String& path)> getLyrics;

    void setVertical(bool shouldBeVertical);
    void setOverviewMirrored(bool stripOnTop);
    void setOverviewOnly(bool onlyTheStrip);
    void setShowLyrics(bool show);
    // Fetch the lyrics again at the next paint (they were downloaded, transcribed or changed).
    void invalidateLyrics();

    // Seconds across the main area, kept within 2 to 120.
    void setZoomSeconds(double seconds);

    bool isVertical() const { return vertical; }
    bool isOverviewOnly() const { return overviewOnly; }
    double getZoomSeconds() const { return zoomSeconds; }
    TrackLibrary::MixPoints getShownMixPoints() const { return mixPoints; }
    juce::Colour getDeckColour() const { return deckColour; }

    // Geometry, in content coordinates. The overview strip is empty when the content is
    // lower than 70 px (unless the display is overview-only).
    juce::Rectangle<float> contentBounds() const;
    juce::Rectangle<float> overviewBounds() const;
    juce::Rectangle<float> mainBounds() const;
    juce::Point<float> toContent(juce::Point<float> componentPoint) const;

    // Opens the mix-point menu for a position in the track (seconds); nothing without a
    // track path or an `onMixPointsChanged` hook.
    void showMixPointMenu(double seconds);
    // What a menu result does (ids 1 set in, 2 set out, 3 clear in, 4 clear out; any
    // other result nothing), for the track path and position the menu was opened for.
    void applyMixPointChoice(int result, const juce::String& path, double seconds);

    void paint(juce::Graphics&) override;
    void mouseMove(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void mouseMagnify(const juce::MouseEvent&, float scaleFactor) override;

private:
    using WaveformData = WaveformAnalyzer::WaveformData;

    // Drawing steps (WaveformDisplayDrawing.cpp).
    void paintContent(WaveformCanvas&);
    void paintVerticalTime(juce::Graphics&);
    void paintOverview(WaveformCanvas&, const std::shared_ptr<const WaveformData>&, juce::Rectangle<float> strip,
                       double length, double position);
    void paintBands(WaveformCanvas&, const WaveformData&, juce::Rectangle<float> main, double length, double position);
    void paintBeatTicks(WaveformCanvas&, juce::Rectangle<float> main, double position);
    void paintCuesAndLoop(WaveformCanvas&, juce::Rectangle<float> main, double position);
    void paintLyrics(WaveformCanvas&, juce::Rectangle<float> main, double position);
    void paintMixPoints(WaveformCanvas&, double from, double to, juce::Rectangle<float> rect);
    void refreshOverviewCache(const std::shared_ptr<const WaveformData>&, juce::Rectangle<float> strip);
    void refreshMixPoints();
    void refreshLyrics();
    juce::Rectangle<float> innerBounds() const;

    // Mouse helpers (WaveformDisplayMouse.cpp).
    double overviewSecondsAt(juce::Point<float> contentPoint, double length) const;
    int markNear(juce::Point<float> contentPoint, juce::Rectangle<float> strip, double length) const;
    juce::String currentTrackPath() const;

    int grabbedMark = 0; // mix mark being dragged: 0 none, 1 mix in, 2 mix out
    TrackLibrary::MixPoints mixPoints;
    juce::String mixPointsPath;
    TrackLibrary::Lyrics trackLyrics;
    juce::String lyricsPath;
    bool lyricsLoaded = false;
    bool showLyrics = true;
    bool vertical = false;
    bool overviewMirrored = false;
    bool overviewOnly = false;
    DeckProcessor& deck;
    const int deckNumber;
    const juce::Colour deckColour;
    bool scratching = false;
    double scratchStartSeconds = 0.0;
    float scratchStartX = 0.0f;
    bool overviewSeeking = false;
    bool resumeAfterSeek = false;
    bool zoomDragging = false;
    float zoomDragStartY = 0.0f;
    double zoomAtDragStart = 20.0;
    juce::Image overviewCache;
    // The overview image turned a quarter, for a vertical display.
    juce::Image turnedOverviewCache;
    // What the overview image was drawn from. A weak reference, not an address: a new
    // track's data may be allocated where the previous, freed record lay.
    std::weak_ptr<const WaveformData> cachedData;
    juce::Rectangle<int> cachedStrip;
    juce::Colour cachedColour;
    double zoomSeconds = 20.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WaveformDisplay)
};
} // namespace zorvan
