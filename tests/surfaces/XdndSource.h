#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// A file manager's side of an X11 drag, on its own connection to the X server: it offers
// a list of file URIs through the XDND protocol to one window and hands the list over when
// the window asks for it, as Nautilus or Thunar do.
namespace zorvan::surfacetest
{
class XdndSource
{
public:
    XdndSource();
    ~XdndSource();

    // False when no X server could be reached.
    bool isOpen() const;

    // Starts a drag of these URIs ("file:///..." each) over the window.
    void enter(unsigned long window, const juce::StringArray& uris);
    // The pointer moves to this point of the root window.
    void moveTo(int rootX, int rootY);
    void drop();

    // Answers what the target asked since the last call; run it while the target's
    // messages are pumped.
    void serve();
    // The target asked for the list and got it.
    bool handedOver() const;
    // The target said it finished with the drop.
    bool finished() const;

private:
    struct Connection;
    std::unique_ptr<Connection> x;
};
} // namespace zorvan::surfacetest
