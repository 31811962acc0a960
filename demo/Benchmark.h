#pragma once
// The figures of a benchmark run: where the start-up went, and for the whole frame and each pass the
// CPU and GPU time and the work asked of the GPU, summarised and frame by frame; printed as tables
// and written as JSON. And a trace of the run that trace viewers open.
#include "DemoApp.h"
#include "gpu/GpuWork.h"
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
    std::string renderer; // the GL renderer and version it ran on
    GpuMemory memory; // in use at the end
    std::vector<Act> acts; // where the show's acts begin, for the plots
};

// Prints the tables on standard output and writes the JSON file; throws when it cannot be written.
void ReportBenchmark(const BenchmarkResult& result, const FrameProfiler& profiler, const std::string& jsonPath);

// Writes the frames as a trace in the Trace Event Format: CPU and GPU spans per frame and pass, the
// work counters, and a marker where each act of the show begins. Throws when it cannot be written.
void WriteTrace(const FrameProfiler& profiler, const std::vector<Act>& acts, const std::string& path);
