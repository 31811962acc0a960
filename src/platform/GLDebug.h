#pragma once
// Driver reports through KHR_debug. API errors reach a sink of the caller's choosing; notifications,
// performance hints and other chatter are dropped. Reports come synchronously, inside the GL call
// that caused them, so a sink can tell exactly what failed.
#include <functional>
#include <string>

using GLErrorSink = std::function<void(const std::string& message)>;

// Installs the sink on the current context. Returns false (and installs nothing) when the context
// offers no KHR_debug. A context created for debugging reports every error; others may stay silent.
bool EnableGLErrorReports(GLErrorSink sink);
// Removes the sink; nothing is reported afterwards.
void DisableGLErrorReports();
