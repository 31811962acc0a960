#pragma once
// The figures of a benchmark run: where the start-up went, and the CPU and GPU time of the whole
// frame and of each pass as minimum, median, 95th percentile and maximum; printed as a table and
// written as JSON.
#include "DemoApp.h"
#include "render/FrameProfiler.h"

#include <string>
#include <vector>

// The passes a frame is timed in, in the order of the table.
enum class Pass { Shadow, Scene, PostProcessing, Overlays, Particles, Text };
std::vector<std::string> PassNames();

struct BenchmarkResult {
    std::vector<StartupPhase> startup;
    int framesPerSecondOfShow = 0;
    double wallSeconds = 0.0; // the frame loop's wall time
};

// Prints the table on standard output and writes the JSON file; throws when it cannot be written.
void ReportBenchmark(const BenchmarkResult& result, const FrameProfiler& profiler, const std::string& jsonPath);
