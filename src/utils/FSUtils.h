#pragma once
// File-system and image utilities.
#include <string>

// Sets the image library up as every image user expects: lower-left origin, 8-bit channels,
// existing files never overwritten.
void InitializeImageLibrary();

// A readable name for an image library error code.
std::string ImageErrorText(unsigned error);
