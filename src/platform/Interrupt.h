#pragma once
// SIGINT, SIGTERM and SIGHUP as a request to stop: the frame loop sees it and the program ends
// cleanly, removing what it had not finished. A second signal ends the program at once, as usual,
// but it too removes what was half made.
#include <string>

void CatchInterrupts();
// The signal that asked the program to stop, or 0.
int InterruptSignal();
// "SIGINT", "SIGTERM", "SIGHUP", or the number.
const char* InterruptName(int signal);

// What the run is and what an interruption leaves of it, for the lines said when it stops early:
// ("Recording", "nothing was written"). Set before the run starts.
void DescribeRun(const std::string& subject, const std::string& outcome);
// "Recording interrupted by SIGINT: nothing was written".
std::string InterruptedLine(int signal);

// What a run leaves half made when it is cut short where no destructor runs (a second signal, a
// lost display): the files and folders it is writing, and the children that write them. Kept ready
// beforehand, so that a signal handler can act on it with system calls alone. Called from the main
// thread only.
void RemoveIfCutShort(const std::string& path);
void KeepIfCutShort(const std::string& path);
void StopIfCutShort(int pid);
void ForgetChild(int pid);

// Ends the process at once because `why` ("the X display :1 was lost") happened: kills the children
// that write, removes the half-made files and folders (a folder with the files in it), says so in one
// line and exits with status 1, or that of the interruption that came first.
[[noreturn]] void EndCutShort(const std::string& why);
