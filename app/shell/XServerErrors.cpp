#include "app/shell/XServerErrors.h"

#include "app/shell/CrashHandler.h"

#include <juce_core/juce_core.h>

#include <X11/Xlib.h>

#include <array>
#include <atomic>
#include <unistd.h>

namespace zorvan::xServerErrors
{
namespace
{
// One flag per error code: set by the first error of that code.
std::array<std::atomic<bool>, 256> reportedCodes{};

int onConnectionLost(Display*)
{
    crashHandler::writeFinalLine("X server connection lost");
    // Returning would let Xlib call exit(), which runs static destructors under the
    // audio and worker threads that still run; end here, with Xlib's exit code.
    _exit(1);
}

juce::String describeProtocolError(const juce::String& errorText, int errorCode, const juce::String& requestName,
                                   unsigned long resourceId)
{
    return "x11: " + errorText + " (code " + juce::String(errorCode) + ") in " + requestName + ", resource 0x" +
           juce::String::toHexString((juce::int64)resourceId) + " - later errors of this code are not logged";
}

juce::String requestName(Display* display, const XErrorEvent& event)
{
    char name[128] = {};
    // Core requests have names in Xlib's error database; extensions' do not.
    if (event.request_code < 128)
        XGetErrorDatabaseText(display, "XRequest", juce::String((int)event.request_code).toRawUTF8(), "", name,
                              (int)sizeof(name));
    if (name[0] != 0)
        return name;
    return "request " + juce::String((int)event.request_code) + "." + juce::String((int)event.minor_code);
}

int onProtocolError(Display* display, XErrorEvent* event)
{
    if (event == nullptr || reportedCodes[event->error_code].exchange(true))
        return 0;
    char text[128] = {};
    XGetErrorText(display, event->error_code, text, (int)sizeof(text));
    juce::Logger::writeToLog(
        describeProtocolError(text, event->error_code, requestName(display, *event), event->resourceid));
    return 0;
}
} // namespace

void install()
{
    XSetIOErrorHandler(onConnectionLost);
    XSetErrorHandler(onProtocolError);
}
} // namespace zorvan::xServerErrors
