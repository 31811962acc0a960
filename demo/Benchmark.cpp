#include "Benchmark.h"

#include "core/Exception.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

std::string Json(const FrameProfiler::Stats& s)
{
    std::ostringstream out;
    out << "{\"min\": " << s.min << ", \"median\": " << s.median << ", \"p95\": " << s.p95 << ", \"max\": " << s.max
        << "}";
    return out.str();
}

std::string Row(const std::string& name, const FrameProfiler::Stats& cpu, const FrameProfiler::Stats& gpu)
{
    char line[200];
    std::snprintf(line, sizeof line, "%-16s %8.2f %8.2f %8.2f %8.2f   %8.2f %8.2f %8.2f %8.2f", name.c_str(), cpu.min,
                  cpu.median, cpu.p95, cpu.max, gpu.min, gpu.median, gpu.p95, gpu.max);
    return line;
}

} // namespace

std::vector<std::string> PassNames()
{
    return {"shadow", "scene", "post-processing", "overlays", "particles", "text"};
}

void ReportBenchmark(const BenchmarkResult& result, const FrameProfiler& profiler, const std::string& jsonPath)
{
    const size_t frames = profiler.frameCpu.size();
    std::ostringstream table;
    table << "Start-up, seconds:\n";
    double startup = 0.0;
    for (const StartupPhase& phase : result.startup) {
        char line[100];
        std::snprintf(line, sizeof line, "  %-22s %7.3f\n", phase.name.c_str(), phase.seconds);
        table << line;
        startup += phase.seconds;
    }
    char line[200];
    std::snprintf(line, sizeof line, "  %-22s %7.3f\n", "to the first frame", startup);
    table << line;
    std::snprintf(line, sizeof line, "Frames: %zu, %d per second of the show; %.2f frames per second of wall time\n",
                  frames, result.framesPerSecondOfShow, result.wallSeconds > 0 ? double(frames) / result.wallSeconds : 0.0);
    table << line;
    table << "pass             CPU ms:  min   median      p95      max   GPU ms:  min   median      p95      max\n";

    std::ostringstream json;
    json << "{\n  \"startup\": {";
    for (size_t i = 0; i < result.startup.size(); ++i)
        json << (i ? ", " : "") << '"' << result.startup[i].name << "\": " << result.startup[i].seconds;
    json << "},\n  \"frames\": " << frames << ",\n  \"showFramesPerSecond\": " << result.framesPerSecondOfShow
         << ",\n  \"wallSeconds\": " << result.wallSeconds << ",\n  \"passes\": {\n";

    auto add = [&](const std::string& name, const std::vector<double>& cpu, const std::vector<double>& gpu, bool last) {
        const auto c = FrameProfiler::Summarise(cpu), g = FrameProfiler::Summarise(gpu);
        table << Row(name, c, g) << '\n';
        json << "    \"" << name << "\": {\"cpu\": " << Json(c) << ", \"gpu\": " << Json(g) << "}" << (last ? "\n" : ",\n");
    };
    add("frame", profiler.frameCpu, profiler.frameGpu, profiler.names.empty());
    for (size_t s = 0; s < profiler.names.size(); ++s)
        add(profiler.names[s], profiler.cpu[s], profiler.gpu[s], s + 1 == profiler.names.size());
    json << "  }\n}\n";

    std::cout << table.str() << std::flush;
    std::ofstream file(jsonPath, std::ios::trunc);
    file << json.str();
    if (!file)
        QUENLO_THROW("Could not write the benchmark's figures to " + jsonPath);
}
