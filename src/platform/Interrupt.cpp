/*
 * Signal handlers only store the signal's number in a flag, and the program polls that flag when
 * it suits it.
 */
#include "platform/Interrupt.h"

#include <csignal>
#include <cstdio>
#include <initializer_list>

namespace {

// This is the type a handler may write while the interrupted code reads it.
volatile std::sig_atomic_t caught = 0;

void Remember(int signal) { caught = signal; }

} // namespace

void CatchInterrupts()
{
    struct sigaction action = {};
    action.sa_handler = Remember;
    action.sa_flags = SA_RESETHAND; // the second one is not caught
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

int InterruptSignal() { return caught; }

const char* InterruptName(int signal)
{
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: {
        // Static, so the text outlives the call; the next unnamed signal overwrites it.
        static char number[16];
        std::snprintf(number, sizeof number, "signal %d", signal);
        return number;
    }
    }
}
