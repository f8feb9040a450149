#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace zorvan
{
class DeckProcessor;
class JogWheel;

// The colours every controller picture draws with.
namespace surface
{
inline const juce::Colour kBody{0xFF16171Au};       // body of the picture
inline const juce::Colour kBodyEdge{0xFF2A2C31u};   // body outline, plate frames
inline const juce::Colour kMixerPlate{0xFF1C1D21u}; // mixer plate
inline const juce::Colour kPrint{0xFF9A9CA3u};      // printed captions and dim text
inline const juce::Colour kRubber{0xFF2A2B30u};     // unlit key face, knob cap, encoder face
inline const juce::Colour kRubberEdge{0xFF3A3C42u}; // outline of inert keys, knob track, encoder rim
inline const juce::Colour kPlayGreen{0xFF39D353u};  // play, loops, low meter segments
inline const juce::Colour kCueOrange{0xFFFF9F1Au};  // cue, pads, effects, middle meter segments
inline const juce::Colour kRed{0xFFE8342Cu};        // censor, key lock, slip, assign keys, top meter segments
inline const juce::Colour kBlue{0xFF3AA0FFu};       // sync, grid keys
inline const juce::Colour kPurple{0xFFB26BFFu};     // key-shift keys
inline const juce::Colour kWhite{0xFFE9E9F0u};      // SHIFT, load, browse keys, readout text, pointers
} // namespace surface

// An on-screen picture of a DJ controller whose keys, pads, knobs, faders, encoders,
// needle strips and deck switches send the same action ids as the hardware and light
// from the same state. A picture is drawn in design units of its own (W x H) and
// scaled into whatever size it gets:
//
//   scaleY = min(w / W, h / H)            uniform while the component is narrower
//   scaleX = min(2.5 scaleY, w / W)       than the design, else stretched sideways
//                                         up to 2.5 times and centred
//
// Two sides each drive one deck (left 1 or 3, right 2 or 4); "#" in a control's ids
// stands for its side's current deck. A SHIFT latch arms the next key's second action.
// Tracks dropped on a half load onto that side's deck.
//
// The picture reaches the rest of the program only through its Host; the jog wheels and
// the readouts of derived pictures read the decks the host hands out.
//
// The most-derived constructor must call start() last: start() builds the picture
// through the derived build().
//
// Threading: message thread only.
class ControllerSurface : public juce::Component,
                          public juce::FileDragAndDropTarget,
                          public juce::DragAndDropTarget,
                          public juce::Timer
{
public:
    struct Host
    {
        // Sends an action (1 press, 0 release, 0..1 a position, +-1 a step).
        std::function<void(const juce::String& action, float value)> act;
        // The action's state: 0..1; a light is on above 0.5.
        std::function<float(const juce::String& action)> read;
        // Deck 1 to 4. Required.
        std::function<DeckProcessor&(int deckNumber)> deck;
        // The ARGB colour of a pad action, 0 for none.
        std::function<unsigned(const juce::String& action)> padColour;
        // The two levels of a deck's mixer channel.
        std::function<void(int deckNumber, float& left, float& right)> meters;
        // Loads a dropped track onto a deck.
        std::function<void(int deckNumber, const juce::String& path)> load;
        // Opens the sample dock.
        std::function<void()> openSampler;
    };

    // The base of every live part of a picture.
    class Control : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        Control(ControllerSurface& owner, int controlSide) : surface(owner), side(controlSide) {}
        // Reads the control's state back and repaints when what it shows changed.
        virtual void poll() = 0;

        ControllerSurface& surface;
        const int side; // 0 left, 1 right, -1 none
    };

    // A key, a pad or the SHIFT key.
    class Button : public Control
    {
    public:
        using Control::Control;
        void poll() override;
        juce::Colour padColour() const;
        bool isLit() const;
        bool isActive() const;

        void mouseDown(const juce::MouseEvent&) override;
        void mouseUp(const juce::MouseEvent&) override;
        void mouseDoubleClick(const juce::MouseEvent&) override;
        void paint(juce::Graphics&) override;

        bool isShiftKey = false;
        bool isPad = false;
        float value = 1.0f; // sent on press
        juce::String label, action, shiftAction;
        int shape = 0; // 0 rounded key, 1 round key, 2 pad
        juce::Colour colour;
        bool momentary = false; // sends 0 to the pressed id on release
        float lastState = -1.0f;
        juce::Colour lastColour;
        bool lastShift = false;
        bool pressed = false;
        juce::String pressedAction;
    };

    class Knob : public Control
    {
    public:
        using Control::Control;
        void poll() override;

        void mouseDown(const juce::MouseEvent&) override;
        void mouseDrag(const juce::MouseEvent&) override;
        void mouseDoubleClick(const juce::MouseEvent&) override;
        void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        void paint(juce::Graphics&) override;

        juce::String action;
        float defaultValue = 0.5f;
        juce::Colour colour;
        float value = -1.0f; // the last read-back; -1 until the first poll
        float dragStart = 0.0f;
    };

    class Fader : public Control
    {
    public:
        using Control::Control;
        void poll() override;
        void moveTo(juce::Point<float> at);

        void mouseDown(const juce::MouseEvent&) override;
        void mouseDrag(const juce::MouseEvent&) override;
        void mouseDoubleClick(const juce::MouseEvent&) override;
        void paint(juce::Graphics&) override;

        juce::String action;
        bool vertical = true;
        bool inverted = false; // vertical only: 1 at the top
        float defaultValue = 0.5f;
        float value = -1.0f;
    };

    // An endless encoder with a push.
    class Encoder : public Control
    {
    public:
        using Control::Control;
        void poll() override {}
        void turn(float step, const juce::ModifierKeys& modifiers);

        void mouseDown(const juce::MouseEvent&) override;
        void mouseDrag(const juce::MouseEvent&) override;
        void mouseUp(const juce::MouseEvent&) override;
        void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        void paint(juce::Graphics&) override;

        juce::String turnAction, shiftTurnAction, pushAction;
        float anchorY = 0.0f;
        bool dragged = false;
    };

    // The needle-search strip of a side.
    class Strip : public Control
    {
    public:
        using Control::Control;
        void poll() override;
        void seek(float x);

        void mouseDown(const juce::MouseEvent&) override;
        void mouseDrag(const juce::MouseEvent&) override;
        void mouseUp(const juce::MouseEvent&) override;
        void paint(juce::Graphics&) override;

        juce::String trackPath;
        int positionTenths = -1;
        double lengthSeconds = -1.0;
    };

    // The deck switch of a side (two decks per side).
    class Switch : public Control
    {
    public:
        using Control::Control;
        void poll() override;

        void mouseDown(const juce::MouseEvent&) override;
        void paint(juce::Graphics&) override;

        int shownDeck = 0;
    };

    struct Placed
    {
        Control* control; // owned by `controls`
        juce::Rectangle<float> design;
    };

    struct Caption
    {
        juce::String text;
        juce::Rectangle<float> design;
        float size;
        juce::Justification justification;
    };

    explicit ControllerSurface(Host host);
    ~ControllerSurface() override;

    // Makes the jog wheels, builds the picture, puts the sides on decks 1 and 2 and starts
    // the 30 Hz poll. The most-derived constructor calls it last.
    void start();

    // Makes a side (1 right, anything else left) drive a deck: its base deck (1 left, 2
    // right), or with two decks per side the base deck + 2. Anything else is ignored.
    void setSideDeck(int side, int deck);
    int getSideDeck(int side) const { return sideDeck[side == 1 ? 1 : 0]; }

    // The action with every "#" replaced by the side's current deck; unchanged for a
    // negative side.
    juce::String resolve(const juce::String& action, int side) const;

    void setShiftArmed(bool armed);
    bool isShiftArmed() const { return shiftArmed; }

    juce::Rectangle<float> toScreenF(juce::Rectangle<float> design) const;
    juce::Rectangle<int> toScreen(juce::Rectangle<float> design) const;
    // 1 at or past the horizontal centre of the picture, else 0.
    int sideForX(int x) const;
    // A drop on x: clears the highlight and loads the path onto that side's deck.
    void takeTrack(const juce::String& path, int x);

    const Host& getHost() const { return host; }
    const juce::OwnedArray<Control>& getControls() const { return controls; }
    const std::vector<Placed>& getPlaced() const { return placed; }
    const std::vector<Caption>& getCaptions() const { return captions; }
    JogWheel* getJog(int deck) const { return deck >= 1 && deck <= 4 ? jogs[(size_t)deck - 1].get() : nullptr; }
    int getDropSide() const { return dropSide; }
    float getScaleX() const { return scaleX; }
    float getScaleY() const { return scaleY; }
    juce::Point<float> getOrigin() const { return {originX, originY}; }
    juce::Rectangle<float> getPlateArea() const { return plateArea; }

    // The part of a readout's design box that the side's jog wheel leaves free: a platter
    // reaching into the box would hide the start of its text.
    juce::Rectangle<float> besideJog(juce::Rectangle<float> design, int side) const;

    // Text in the current font, whole: a box too narrow for it grows equally to both
    // sides (as captions and readouts do) rather than cutting letters off.
    static void drawWhole(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box,
                          juce::Justification justification);

    // A readout line in the current font, squeezed sideways when its box is too narrow, so
    // it stays inside the box its picture repaints.
    static void drawReadoutLine(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box,
                                juce::Justification justification);

    // The readout lines of a deck: "120.0 BPM" ("--.- BPM" without a tempo), and the
    // pitch as a tempo change, "+6.00%", with "  key -2" after it while the key is shifted.
    static juce::String bpmText(const DeckProcessor& deck);
    static juce::String pitchText(const DeckProcessor& deck);

    // A level meter column of `segments` segments, the first `greens` green, up to
    // `oranges` orange, the rest red; segment i (from 1 at the bottom) is lit from
    // level i / segments x 0.95, else drawn faintly.
    static void paintMeterColumn(juce::Graphics& g, juce::Rectangle<float> column, int segments, int greens,
                                 int oranges, float level);
    // The larger of the two levels of a deck's mixer channel, as drawn (0 without the
    // host's meters callback or for a level that is no number).
    float meterLevel(int deckNumber) const;

    virtual float designWidth() const = 0;
    virtual float designHeight() const = 0;
    virtual float deckOffset() const = 0;
    virtual int decksPerSide() const { return 1; }
    virtual juce::Rectangle<float> jogDesign(int side) const = 0;

    void paint(juce::Graphics&) override;
    void paintOverChildren(juce::Graphics&) override;
    void resized() override;

    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragMove(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    bool isInterestedInDragSource(const SourceDetails& details) override;
    void itemDragEnter(const SourceDetails& details) override;
    void itemDragMove(const SourceDetails& details) override;
    void itemDragExit(const SourceDetails& details) override;
    void itemDropped(const SourceDetails& details) override;

    // The 30 Hz poll: every control, then tick().
    void timerCallback() override;

protected:
    virtual void build() = 0;
    virtual void paintPlate(juce::Graphics&) {}
    virtual void paintOverlay(juce::Graphics&) {}
    virtual void tick() {}

    // Builders, in design units. Strings may be empty: an empty action sends nothing.
    void addButton(int side, const juce::String& label, const juce::String& action, const juce::String& shiftAction,
                   juce::Rectangle<float> design, int shape, juce::Colour colour, bool momentary, float value);
    void addShiftKey(int side, const juce::String& label, juce::Rectangle<float> design, int shape,
                     juce::Colour colour);
    void addPad(int side, const juce::String& action, const juce::String& shiftAction, juce::Rectangle<float> design,
                juce::Colour colour);
    void addKnob(int side, const juce::String& action, float defaultValue, juce::Colour colour,
                 juce::Rectangle<float> design, const juce::String& tooltip);
    void addFader(int side, const juce::String& action, bool vertical, bool inverted, float defaultValue,
                  juce::Rectangle<float> design, const juce::String& tooltip);
    void addEncoder(int side, const juce::String& turnAction, const juce::String& shiftTurnAction,
                    const juce::String& pushAction, juce::Rectangle<float> design, const juce::String& tooltip);
    void addStrip(int side, juce::Rectangle<float> design, const juce::String& tooltip);
    void addSwitch(int side, juce::Rectangle<float> design, const juce::String& tooltip);
    void caption(const juce::String& text, juce::Rectangle<float> design, float size,
                 juce::Justification justification = juce::Justification::centred);

    Host host;

private:
    void addControl(Control* control, juce::Rectangle<float> design);
    void describe(Control& control, int side, const juce::String& action, const juce::String& shiftAction);
    void pollAll();
    void setDropSide(int side, bool repaintAlways);
    static juce::String dragPathOf(const SourceDetails& details);

    juce::Rectangle<float> plateArea;
    int dropSide = -1;
    float scaleX = 1.0f, scaleY = 1.0f, originX = 0.0f, originY = 0.0f;
    int sideDeck[2] = {1, 2};
    bool shiftArmed = false;
    juce::OwnedArray<Control> controls;
    std::vector<Placed> placed;
    std::vector<Caption> captions;
    std::array<std::unique_ptr<JogWheel>, 4> jogs;

    JUCE_DECLARE_NON_COPYABLE(ControllerSurface)
};
} // namespace zorvan
