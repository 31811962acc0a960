#pragma once
// Saves what the window shows as "screen-YYYYMMDDhhmmss.png" in the working directory; further
// shots within the same second get "-2", "-3"... before the extension.
#include <ctime>
#include <string>

// The name for a shot taken at `when`: the first of "screen-<local time>.png", "...-2.png", ...
// that no file in the working directory has.
std::string ScreenshotName(std::time_t when);

// Reads the current viewport back and writes it under ScreenshotName; returns the file name.
// Throws when the file cannot be written. An existing file is never overwritten.
std::string SaveScreenshot();

// SaveScreenshot, with the outcome in the log.
void TakeScreenshot();
