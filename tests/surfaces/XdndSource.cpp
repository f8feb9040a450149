/*
 * Plays the source side of an XDND drag on a private X connection, with a tiny window standing for
 * the source. enter() takes the selection and announces the drag, moveTo() and drop() send the
 * next messages, and serve() answers the target's request for the data. They share one Connection
 * with the display, both windows, the URI bytes and two progress flags. Check isOpen() first,
 * since the other calls use the display without testing it.
 */
#include "tests/surfaces/XdndSource.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>

namespace zorvan::surfacetest
{
struct XdndSource::Connection
{
    Display* display = nullptr;
    Window source = 0;
    Window target = 0;
    juce::MemoryBlock data;
    bool handedOver = false;
    bool finished = false;

    Atom atom(const char* name) const { return XInternAtom(display, name, False); }

    // The first data word names the source window, so the target knows whom to answer; callers
    // fill the other four. With NoEventMask the event goes to the client that created the target
    // window.
    void send(const char* type, long l1, long l2, long l3, long l4)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = target;
        event.xclient.message_type = atom(type);
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long)source;
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        event.xclient.data.l[4] = l4;
        XSendEvent(display, target, False, NoEventMask, &event);
        XFlush(display);
    }
};

XdndSource::XdndSource() : x(std::make_unique<Connection>())
{
    x->display = XOpenDisplay(nullptr);
    if (x->display == nullptr)
        return;
    // The window is not mapped; it only has to exist as selection owner and message address.
    x->source = XCreateSimpleWindow(x->display, DefaultRootWindow(x->display), 0, 0, 1, 1, 0, 0, 0);
    XFlush(x->display);
}

XdndSource::~XdndSource()
{
    if (x->display == nullptr)
        return;
    XDestroyWindow(x->display, x->source);
    XCloseDisplay(x->display);
}

bool XdndSource::isOpen() const
{
    return x->display != nullptr;
}

void XdndSource::enter(unsigned long window, const juce::StringArray& uris)
{
    x->target = (Window)window;
    const auto list = uris.joinIntoString("\r\n") + "\r\n";
    x->data = juce::MemoryBlock(list.toRawUTF8(), list.getNumBytesAsUTF8());
    x->handedOver = x->finished = false;

    // The types go in the source's XdndTypeList, as file managers that offer several do.
    const Atom types[] = {x->atom("text/uri-list")};
    XChangeProperty(x->display, x->source, x->atom("XdndTypeList"), XA_ATOM, 32, PropModeReplace,
                    (const unsigned char*)types, 1);
    XSetSelectionOwner(x->display, x->atom("XdndSelection"), x->source, CurrentTime);
    // The protocol version is the lower of ours (5) and the one the window announces.
    long version = 5;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    // Stays null when the window has no XdndAware property, which leaves the version at 5.
    unsigned char* aware = nullptr;
    if (XGetWindowProperty(x->display, x->target, x->atom("XdndAware"), 0, 1, False, XA_ATOM, &type, &format, &count,
                           &left, &aware) == Success &&
        aware != nullptr)
    {
        if (format == 32 && count == 1)
            version = std::min(version, (long)*(const Atom*)aware);
        XFree(aware);
    }
    // The version sits in the top byte and bit 0 sends the target to XdndTypeList: version 4 gives
    // 0x04000001.
    x->send("XdndEnter", (version << 24) | 1L, 0, 0, 0);
}

void XdndSource::moveTo(int rootX, int rootY)
{
    // x goes in the high 16 bits and y in the low 16, so (100, 200) is sent as 0x006400C8.
    x->send("XdndPosition", 0, ((long)rootX << 16) | (long)rootY, CurrentTime, (long)x->atom("XdndActionCopy"));
}

void XdndSource::drop()
{
    x->send("XdndDrop", 0, CurrentTime, 0, 0);
}

void XdndSource::serve()
{
    // XPending does not block, so this returns once the queue is empty and the caller can pump
    // messages again.
    while (XPending(x->display) > 0)
    {
        XEvent event;
        XNextEvent(x->display, &event);
        if (event.type == SelectionRequest)
        {
            const auto& request = event.xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.time = request.time;
            // None tells the requestor that the conversion was refused; it stands unless
            // text/uri-list was asked for.
            reply.xselection.property = None;
            if (request.target == x->atom("text/uri-list"))
            {
                // The bytes must be in the requestor's property before the SelectionNotify that
                // tells it to read them.
                XChangeProperty(x->display, request.requestor, request.property, request.target, 8, PropModeReplace,
                                (const unsigned char*)x->data.getData(), (int)x->data.getSize());
                reply.xselection.property = request.property;
                x->handedOver = true;
            }
            XSendEvent(x->display, request.requestor, False, NoEventMask, &reply);
            XFlush(x->display);
        }
        else if (event.type == ClientMessage && event.xclient.message_type == x->atom("XdndFinished"))
        {
            x->finished = true;
        }
    }
}

bool XdndSource::handedOver() const
{
    return x->handedOver;
}

bool XdndSource::finished() const
{
    return x->finished;
}
} // namespace zorvan::surfacetest
