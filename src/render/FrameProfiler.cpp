/*
 * Measures CPU time, GPU time, draw calls, primitives and samples for the named sections of a
 * frame. A frame runs from beginFrame() through nested begin() and end() pairs to endFrame(). Its
 * queries then wait in a ring slot until the slot comes round again or finish() is called, when
 * collect() reads them and appends the result to `frames`. Timestamps bracket each section, while
 * the counting queries are stopped and restarted at every switch, so work goes to the innermost
 * section. The GL context has to be current throughout, the destructor included.
 */
#include "render/FrameProfiler.h"
#include "gpu/GpuWork.h"

#include <algorithm>
#include <cmath>

namespace {

// Query objects keep the kind of their first use, so each kind has its own pool.
enum Kind { Timestamp, Primitives, Samples };

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

} // namespace

FrameProfiler::Work& FrameProfiler::Work::operator+=(const Work& other)
{
    drawCalls += other.drawCalls;
    primitives += other.primitives;
    samples += other.samples;
    return *this;
}

FrameProfiler::FrameProfiler(std::vector<std::string> sectionNames)
    : names(std::move(sectionNames)), start(Clock::now()), ring(Latency)
{
    // The two clocks read together: GPU times are placed on the CPU's timeline from here.
    glGetInteger64v(GL_TIMESTAMP, &gpuStart);
}

FrameProfiler::~FrameProfiler()
{
    if (!all.empty())
        glDeleteQueries(GLsizei(all.size()), all.data());
}

// Takes a query whose result has been read, or creates one. `all` keeps each name for the
// destructor, while `spare` holds only those free for reuse.
GLuint FrameProfiler::query(int kind)
{
    std::vector<GLuint>& pool = spare[size_t(kind)];
    if (pool.empty()) {
        GLuint name = 0;
        glGenQueries(1, &name);
        all.push_back(name);
        return name;
    }
    const GLuint name = pool.back();
    pool.pop_back();
    return name;
}

GLuint FrameProfiler::timestamp()
{
    const GLuint q = query(Timestamp);
    // The GPU notes the time once it has finished the commands issued before this one; the CPU
    // does not wait here.
    glQueryCounter(q, GL_TIMESTAMP);
    return q;
}

double FrameProfiler::sinceStart() const { return Ms(Clock::now() - start); }

double FrameProfiler::gpuMs(GLuint q)
{
    GLint64 at = 0;
    // Waits if the result is not ready yet, which is why reading is put off until the slot is
    // reused. The query goes back to its pool, so each may be read only once per use. Nanoseconds
    // become milliseconds: 2,500,000 after gpuStart gives 2.5.
    glGetQueryObjecti64v(q, GL_QUERY_RESULT, &at);
    spare[Timestamp].push_back(q);
    return double(at - gpuStart) / 1e6;
}

void FrameProfiler::startCounting(int section)
{
    // Section -1 stands for work outside all sections. GL allows one active query per target, so
    // the previous pair must have been stopped.
    counting = {section, query(Primitives), query(Samples)};
    glBeginQuery(GL_PRIMITIVES_GENERATED, counting.primitives);
    glBeginQuery(GL_SAMPLES_PASSED, counting.samples);
    drawsAtSwitch = DrawCallsSoFar();
}

void FrameProfiler::stopCounting()
{
    glEndQuery(GL_PRIMITIVES_GENERATED);
    glEndQuery(GL_SAMPLES_PASSED);
    InFlight& flight = ring[size_t(current)];
    // The counter only runs on, so the difference is this stretch's share: 120 at the switch and
    // 150 now make 30 draws.
    const std::uint64_t draws = DrawCallsSoFar() - drawsAtSwitch;
    (counting.section < 0 ? flight.outside : flight.frame.work[size_t(counting.section)]).drawCalls += draws;
    flight.counting.push_back(counting);
}

void FrameProfiler::beginFrame(double clock)
{
    InFlight& flight = ring[size_t(current)];
    // This slot still holds the frame recorded one full turn of the ring ago; it is read before
    // its queries are overwritten.
    if (flight.pending)
        collect(flight);
    flight.frame = Frame{};
    flight.frame.clock = clock;
    flight.frame.cpu.assign(names.size(), 0.0);
    flight.frame.gpu.assign(names.size(), 0.0);
    flight.frame.work.assign(names.size(), Work{});
    flight.outside = Work{};
    flight.frameQueries[0] = timestamp();
    flight.frame.cpuBegin = sinceStart();
    open.clear();
    inFrame = true;
    startCounting(-1);
}

void FrameProfiler::setFrameClock(double clock)
{
    if (inFrame)
        ring[size_t(current)].frame.clock = clock;
}

void FrameProfiler::begin(int section)
{
    if (!inFrame)
        return;
    InFlight& flight = ring[size_t(current)];
    const Clock::time_point now = Clock::now();
    // Pauses the enclosing section, so CPU times exclude children: 2 ms, then a child of 5 ms,
    // then 1 ms more, gives the parent 3 ms.
    if (!open.empty())
        flight.frame.cpu[size_t(open.back().section)] += Ms(now - open.back().resumed);
    stopCounting();
    Span span;
    span.section = section;
    span.depth = int(open.size());
    span.cpuBegin = Ms(now - start);
    flight.spans.push_back({span, timestamp(), 0});
    // The span is kept by index because `spans` may reallocate as it grows.
    open.push_back({section, flight.spans.size() - 1, now});
    startCounting(section);
}

void FrameProfiler::end(int section)
{
    if (!inFrame)
        return;
    InFlight& flight = ring[size_t(current)];
    const Clock::time_point now = Clock::now();
    stopCounting();
    // `section` has to be the innermost open one: the time is charged to the argument but measured
    // from the top of the stack.
    flight.frame.cpu[size_t(section)] += Ms(now - open.back().resumed);
    SpanQueries& span = flight.spans[open.back().span];
    span.end = timestamp();
    span.span.cpuEnd = Ms(now - start);
    open.pop_back();
    if (!open.empty())
        open.back().resumed = now;
    startCounting(open.empty() ? -1 : open.back().section);
}

void FrameProfiler::endFrame()
{
    // Sections have to be closed by now, since collect() reads the end query of each span.
    InFlight& flight = ring[size_t(current)];
    stopCounting();
    inFrame = false;
    flight.frameQueries[1] = timestamp();
    flight.frame.cpuEnd = sinceStart();
    flight.pending = true;
    current = (current + 1) % Latency;
}

void FrameProfiler::collect(InFlight& flight)
{
    Frame& frame = flight.frame;
    for (SpanQueries& q : flight.spans) {
        q.span.gpuBegin = gpuMs(q.begin);
        q.span.gpuEnd = gpuMs(q.end);
        frame.spans.push_back(q.span);
    }
    flight.spans.clear();
    // A section's own GPU time leaves out its children's (the spans one level deeper inside it).
    const std::vector<Span>& spans = frame.spans;
    // Spans are stored in the order they began, so a span's descendants follow it directly. Nested
    // spans of 10, 6 and 4 ms get 4, 2 and 4 ms of their own; the innermost is not taken from the
    // outermost, as the middle one already contains it.
    for (size_t i = 0; i < spans.size(); ++i) {
        double own = spans[i].gpuEnd - spans[i].gpuBegin;
        for (size_t j = i + 1; j < spans.size() && spans[j].depth > spans[i].depth; ++j)
            if (spans[j].depth == spans[i].depth + 1)
                own -= spans[j].gpuEnd - spans[j].gpuBegin;
        frame.gpu[size_t(spans[i].section)] += own;
    }
    for (const Counting& c : flight.counting) {
        GLuint64 primitives = 0, samples = 0;
        glGetQueryObjectui64v(c.primitives, GL_QUERY_RESULT, &primitives);
        glGetQueryObjectui64v(c.samples, GL_QUERY_RESULT, &samples);
        spare[Primitives].push_back(c.primitives);
        spare[Samples].push_back(c.samples);
        // A section has one entry for each stretch it was innermost, so the counts are added up.
        Work& work = c.section < 0 ? flight.outside : frame.work[size_t(c.section)];
        work.primitives += primitives;
        work.samples += samples;
    }
    flight.counting.clear();
    frame.total = flight.outside;
    for (const Work& work : frame.work)
        frame.total += work;
    frame.gpuBegin = gpuMs(flight.frameQueries[0]);
    frame.gpuEnd = gpuMs(flight.frameQueries[1]);
    frames.push_back(std::move(frame));
    flight.pending = false;
}

void FrameProfiler::finish()
{
    if (inFrame) {
        // The last update ended the run before its frame was drawn: its queries stop unread (the
        // destructor deletes every query) and the frame is dropped.
        stopCounting();
        InFlight& flight = ring[size_t(current)];
        flight.spans.clear();
        flight.counting.clear();
        inFrame = false;
        open.clear();
    }
    // Starting at `current` visits the oldest slot first, so `frames` stays in recording order.
    for (int i = 0; i < Latency; ++i) {
        InFlight& flight = ring[size_t((current + i) % Latency)];
        if (flight.pending)
            collect(flight);
    }
}

FrameProfiler::Stats FrameProfiler::Summarise(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    auto at = [&](double q) {
        // The smallest value with at least the share q at or below it: for 10 values, 0.95 gives
        // ceil(9.5) - 1 = index 9, the largest.
        return values[std::min(values.size() - 1, size_t(std::ceil(q * double(values.size())) - 1))];
    };
    const size_t n = values.size();
    // An even count averages the middle two: 1, 2, 3, 10 gives 2.5.
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
    return {values.front(), median, at(0.95), values.back()};
}
