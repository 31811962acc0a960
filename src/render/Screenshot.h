#pragma once
// Saves what the window shows as "screen-YYYYMMDDhhmmss.png" in the working directory.
#include <string>

// Reads the current viewport back and writes it; returns the file name. Throws when the file
// cannot be written (an existing file is never overwritten, so a second shot within the same
// second is refused and the first file stays intact).
std::string SaveScreenshot();

// SaveScreenshot, with the outcome in the log.
void TakeScreenshot();
