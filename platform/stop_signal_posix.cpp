/*
 * Turns SIGINT and SIGTERM into a readable handle: the handler only calls wake() on a WakeSignal,
 * and the waiting loop polls its read end. Until installStopSignal succeeds, stopWaitHandle gives
 * kNoSocket.
 */
#include "stop_signal.h"

#include <signal.h>

namespace vyr::platform {

namespace {

WakeSignal* stopWakes = nullptr; // made once, never destroyed: a handler may still run

extern "C" void onStopSignal(int)
{
    stopWakes->wake();
}

} // namespace

bool installStopSignal(std::string& error)
{
    auto* wakes = new WakeSignal;
    if (!wakes->open(error)) {
        delete wakes;
        return false;
    }
    // Set before the handlers are registered, because onStopSignal uses the pointer without
    // testing it and a signal may arrive at once.
    stopWakes = wakes;
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    return true;
}

SocketHandle stopWaitHandle()
{
    return stopWakes ? stopWakes->waitHandle() : kNoSocket;
}

void ignoreBrokenPipes()
{
    ::signal(SIGPIPE, SIG_IGN);
}

} // namespace vyr::platform
