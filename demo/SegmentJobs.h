#pragma once
// A recording in pieces on this machine: child processes of this program record the pieces at the
// same time (--segment K/N each); the caller then joins them (--join N).
#include <string>
#include <vector>

// Records the `jobs` pieces of the recording to `record`, `seconds` long, with one progress line
// for all. `arguments` are this program's own, without --jobs. 0 when every piece was written;
// otherwise the exit status, after saying which piece failed (the pieces are the caller's to remove).
int RecordSegments(const std::string& record, int jobs, double seconds, const std::vector<std::string>& arguments);

// Removes the pieces of the recording to `record` and whatever their recorders left beside them.
void RemoveSegments(const std::string& record, int jobs);
