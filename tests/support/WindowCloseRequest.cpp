/*
 * Finds a window by its exact title on the X display and sends it a client message, over a
 * connection opened for that one call. requestWindowClose looks up the close atom and hands the
 * rest to sendClientMessage. A true result means the window was found, not that its program acted
 * on the message.
 */
#include "tests/support/WindowCloseRequest.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zorvan::testkit
{
namespace
{
std::string titleOf(Display* display, Window window)
{
    XTextProperty property{};
    std::string title;
    if (XGetWMName(display, window, &property) != 0 && property.value != nullptr)
    {
        title.assign(reinterpret_cast<const char*>(property.value), property.nitems);
        XFree(property.value);
    }
    return title;
}

// Searches depth first from the given window itself; the first match wins, and 0 means none. Each
// child list is freed after its subtree has been searched.
Window findTitled(Display* display, Window parent, const std::string& title)
{
    if (titleOf(display, parent) == title)
        return parent;
    Window root = 0;
    Window parentOfParent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, parent, &root, &parentOfParent, &children, &count) == 0)
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i)
        found = findTitled(display, children[i], title);
    if (children != nullptr)
        XFree(children);
    return found;
}

// A window of the program may go while the tree is walked (a menu, a drag image); the
// error that follows is no failure of ours, and Xlib's own handler would end the test.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

bool sendClientMessage(const std::string& title, const std::string& messageType, const std::array<long, 5>& data)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    // The handler is shared by the whole process, so the previous one is kept and put back below.
    const auto previousHandler = XSetErrorHandler(ignoreXError);
    const Window window = findTitled(display, DefaultRootWindow(display), title);
    if (window != 0)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, messageType.c_str(), False);
        // Format 32 makes Xlib take the data as five longs, whatever the width of long.
        event.xclient.format = 32;
        for (size_t i = 0; i < data.size(); ++i)
            event.xclient.data.l[i] = data[i];
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
    }
    // Errors arrive later than the requests that cause them. Waiting for the server here lets them
    // reach the ignoring handler before the old one returns.
    XSync(display, False);
    XSetErrorHandler(previousHandler);
    XCloseDisplay(display);
    return window != 0;
}

bool requestWindowClose(const std::string& title)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    // An atom belongs to the server rather than to a connection, so its number still holds on the
    // connection that sendClientMessage opens.
    const auto deleteWindow = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    XCloseDisplay(display);
    return sendClientMessage(title, "WM_PROTOCOLS", {deleteWindow, CurrentTime, 0, 0, 0});
}
} // namespace zorvan::testkit
