#pragma once
// SIGINT, SIGTERM and SIGHUP as a request to stop: the frame loop sees it and the program ends
// cleanly, removing what it had not finished. A second signal ends the program at once, as usual.
void CatchInterrupts();
// The signal that asked the program to stop, or 0.
int InterruptSignal();
// "SIGINT", "SIGTERM", "SIGHUP", or the number.
const char* InterruptName(int signal);
