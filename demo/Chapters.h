#pragma once
// A recording's chapters: the show's acts that fall within the recorded stretch, timed from its
// first frame, written for ffmpeg (its metadata file, which the MP4 carries as chapters) and as a
// WebVTT chapter track for web pages.
#include "ScriptFile.h"

#include <string>
#include <vector>

struct Chapter {
    std::string title;
    double start = 0.0, end = 0.0; // seconds from the recording's start
};

// The acts that overlap the show's stretch from `from` to `to` seconds, each clipped to it: the act
// under way at the start opens the recording at 0, the last one ends with it. An act lasts until the
// next one begins, the last one until `showLength`.
std::vector<Chapter> ChaptersOf(const std::vector<Act>& acts, double from, double to, double showLength);

// ffmpeg's metadata file (";FFMETADATA1"), times in milliseconds.
std::string FfmpegChapters(const std::vector<Chapter>& chapters);
// A WebVTT file of one cue per chapter, named by its title.
std::string WebVttChapters(const std::vector<Chapter>& chapters);
