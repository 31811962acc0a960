#pragma once
// Where a frame's time and work go: named sections timed on the CPU with a steady clock and on the
// GPU with timestamp queries, with the work each one asks of the GPU (draw calls, primitives
// generated, samples that passed the depth test) counted by queries. A section entered inside
// another is that one's child: the outer section's own time and work leave the inner's out, so the
// sections of a frame add up to the frame. Sections may be entered several times a frame (their
// figures add up) but not inside themselves; outside a frame (work before the first) they are not
// timed.
#include <GL/glew.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class FrameProfiler {
public:
    explicit FrameProfiler(std::vector<std::string> sectionNames);
    ~FrameProfiler();
    FrameProfiler(const FrameProfiler&) = delete;
    FrameProfiler& operator=(const FrameProfiler&) = delete;

    // `clock` is the time the frame shows on the content's own clock (kept with the frame);
    // setFrameClock gives it once known, when the frame's own step has moved the clock.
    void beginFrame(double clock = 0.0);
    void setFrameClock(double clock);
    // Records the frame; its GPU figures arrive a few frames later, when their queries are done.
    void endFrame();
    void begin(int section);
    void end(int section);
    // Waits for the outstanding GPU figures; a frame begun but not ended is dropped.
    void finish();

    struct Stats {
        double min = 0, median = 0, p95 = 0, max = 0;
    };
    static Stats Summarise(std::vector<double> values);

    struct Work {
        std::uint64_t drawCalls = 0, primitives = 0, samples = 0;
        Work& operator+=(const Work& other);
    };
    // One entry into a section, inclusive of its children; milliseconds since the profiler began,
    // the GPU's on the same clock.
    struct Span {
        int section = 0;
        int depth = 0; // 0 for a section entered outside any other
        double cpuBegin = 0, cpuEnd = 0, gpuBegin = 0, gpuEnd = 0;
    };
    struct Frame {
        double clock = 0;
        double cpuBegin = 0, cpuEnd = 0, gpuBegin = 0, gpuEnd = 0;
        std::vector<double> cpu, gpu; // per section, its own milliseconds
        std::vector<Work> work; // per section, its own
        Work total; // the whole frame's, outside any section included
        std::vector<Span> spans;
        double cpuMs() const { return cpuEnd - cpuBegin; }
        double gpuMs() const { return gpuEnd - gpuBegin; }
    };

    const std::vector<std::string> names;
    std::vector<Frame> frames; // those whose GPU figures have arrived, in order

private:
    static constexpr int Latency = 3; // frames in flight before a frame's queries are read

    // A stretch of work counted for one section (-1: the frame outside any section).
    struct Counting {
        int section = -1;
        GLuint primitives = 0, samples = 0;
    };
    struct SpanQueries {
        Span span;
        GLuint begin = 0, end = 0;
    };
    struct InFlight {
        Frame frame;
        Work outside;
        std::array<GLuint, 2> frameQueries{};
        std::vector<SpanQueries> spans;
        std::vector<Counting> counting;
        bool pending = false;
    };
    using Clock = std::chrono::steady_clock;
    struct Open {
        int section;
        size_t span;
        Clock::time_point resumed; // when its own time last began to run
    };

    GLuint query(int kind);
    GLuint timestamp();
    double sinceStart() const;
    // Reads a timestamp query as milliseconds on the profiler's clock, and returns it to its pool.
    double gpuMs(GLuint query);
    void startCounting(int section);
    void stopCounting();
    void collect(InFlight& flight);

    Clock::time_point start;
    GLint64 gpuStart = 0;
    std::vector<Open> open;
    bool inFrame = false;
    std::uint64_t drawsAtSwitch = 0;
    Counting counting;
    std::vector<InFlight> ring;
    int current = 0;
    std::array<std::vector<GLuint>, 3> spare;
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
