#include "stop_signal.h"

#include <windows.h>

namespace vyr::platform {

namespace {

WakeSignal* stopWakes = nullptr; // made once, never destroyed: a handler may still run

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI onConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        stopWakes->wake();
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

bool installStopSignal(std::string& error)
{
    auto* wakes = new WakeSignal;
    if (!wakes->open(error)) {
        delete wakes;
        return false;
    }
    stopWakes = wakes;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    return true;
}

SocketHandle stopWaitHandle()
{
    return stopWakes ? stopWakes->waitHandle() : kNoSocket;
}

void ignoreBrokenPipes()
{
}

} // namespace vyr::platform
