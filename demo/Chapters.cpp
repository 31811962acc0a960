/*
 * Cuts the show's acts to a recorded stretch and writes the result as text in two formats.
 * ChaptersOf moves show times onto the recording's clock, and both writers round its times through
 * Milliseconds, so one chapter's end and the next one's start print alike.
 */
#include "Chapters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

long long Milliseconds(double seconds) { return std::llround(seconds * 1000.0); }

// "hh:mm:ss.ttt"
std::string VttTime(double seconds)
{
    // Rounded before it is split, so 59.9996 s carries over to 00:01:00.000.
    const long long ms = Milliseconds(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                  ms % 1000);
    return text;
}

} // namespace

std::vector<Chapter> ChaptersOf(const std::vector<Act>& acts, double from, double to, double showLength)
{
    std::vector<Chapter> chapters;
    for (size_t i = 0; i < acts.size(); ++i) {
        // Relies on the acts being sorted by start.
        const double start = acts[i].start, end = i + 1 < acts.size() ? double(acts[i + 1].start) : showLength;
        if (end <= from || start >= to)
            continue;
        // With acts at 0, 40 and 90, a stretch from 50 to 100 gives 0 to 40 and 40 to 50; the
        // first act is skipped.
        chapters.push_back({acts[i].name, std::max(start, from) - from, std::min(end, to) - from});
    }
    return chapters;
}

std::string FfmpegChapters(const std::vector<Chapter>& chapters)
{
    std::string text = ";FFMETADATA1\n";
    for (const Chapter& chapter : chapters) {
        // The file's own characters are escaped in a value; a line break would end it.
        std::string title;
        for (const char c : chapter.title) {
            if (c == '=' || c == ';' || c == '#' || c == '\\')
                title += '\\';
            title += c == '\n' || c == '\r' ? ' ' : c;
        }
        text += "[CHAPTER]\nTIMEBASE=1/1000\nSTART=" + std::to_string(Milliseconds(chapter.start)) +
                "\nEND=" + std::to_string(Milliseconds(chapter.end)) + "\ntitle=" + title + "\n";
    }
    return text;
}

std::string WebVttChapters(const std::vector<Chapter>& chapters)
{
    std::string text = "WEBVTT\n";
    int cue = 0;
    for (const Chapter& chapter : chapters) {
        // A cue's text is markup of its own, and a blank line or "-->" would end or break the cue.
        std::string title;
        // One pass over the title, so the & of an inserted entity is not escaped again.
        for (const char c : chapter.title)
            title += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '\n' || c == '\r' ? " " : std::string(1, c);
        // The leading line break leaves the blank line that separates cues.
        text += "\n" + std::to_string(++cue) + "\n" + VttTime(chapter.start) + " --> " + VttTime(chapter.end) + "\n" +
                title + "\n";
    }
    return text;
}
