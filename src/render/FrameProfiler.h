#pragma once
// Where a frame's time goes: named sections timed on the CPU with a steady clock and on the GPU
// with timestamp queries, collected per frame for statistics. Sections may be entered several
// times a frame (their times add up) but not nested within themselves.
#include <GL/glew.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

class FrameProfiler {
public:
    explicit FrameProfiler(std::vector<std::string> sectionNames);
    ~FrameProfiler();
    FrameProfiler(const FrameProfiler&) = delete;
    FrameProfiler& operator=(const FrameProfiler&) = delete;

    void beginFrame();
    // Records the frame; its GPU times arrive a few frames later, when their queries are done.
    void endFrame();
    void begin(int section);
    void end(int section);
    // Waits for the outstanding GPU times.
    void finish();

    struct Stats {
        double min = 0, median = 0, p95 = 0, max = 0; // milliseconds
    };
    static Stats Summarise(std::vector<double> milliseconds);

    const std::vector<std::string> names;
    std::vector<std::vector<double>> cpu; // per section, one entry per frame, ms
    std::vector<std::vector<double>> gpu;
    std::vector<double> frameCpu;
    std::vector<double> frameGpu;

private:
    static constexpr int Latency = 3; // frames in flight before a frame's queries are read

    struct FrameQueries {
        std::vector<std::vector<std::array<GLuint, 2>>> spans; // per section: begin/end pairs used
        std::array<GLuint, 2> frame{};
        bool pending = false;
    };
    GLuint query();
    void collect(FrameQueries& queries);

    using Clock = std::chrono::steady_clock;
    std::vector<Clock::time_point> started;
    std::vector<double> frameSections;
    Clock::time_point frameStarted;
    std::vector<FrameQueries> ring;
    int current = 0;
    std::vector<GLuint> spare;
    std::vector<GLuint> all;
};

// Times the enclosed code as one section, when there is a profiler.
class ProfileScope {
public:
    ProfileScope(FrameProfiler* frameProfiler, int profiledSection) : profiler(frameProfiler), section(profiledSection)
    {
        if (profiler)
            profiler->begin(section);
    }
    ~ProfileScope()
    {
        if (profiler)
            profiler->end(section);
    }
    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;

private:
    FrameProfiler* profiler;
    int section;
};
