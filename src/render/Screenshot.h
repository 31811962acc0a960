#pragma once
// Writes what is drawn to PNG files: a frame to a file the program names (a test's picture, a
// chosen frame of a fixed-step run), or a shot as "screen-YYYYMMDDhhmmss.png" in the working
// directory, where further shots within the same second get "-2", "-3"... before the extension.
#include <ctime>
#include <string>

// Reads the current viewport of the framebuffer bound for reading (the window's back buffer, where
// a frame is drawn, until it is presented) and writes it to `path` as an RGB PNG, replacing a file
// there; false with the reason in `problem` when it cannot be written.
bool SaveFrame(const std::string& path, std::string& problem);

// The name for a shot taken at `when`: the first of "screen-<local time>.png", "...-2.png", ...
// that no file in the working directory has.
std::string ScreenshotName(std::time_t when);

// SaveFrame under ScreenshotName; returns the file name. Throws when the file cannot be written.
// An existing file is never overwritten.
std::string SaveScreenshot();

// SaveScreenshot, with the outcome in the log.
void TakeScreenshot();
