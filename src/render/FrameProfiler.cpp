#include "render/FrameProfiler.h"

#include <algorithm>
#include <cmath>

FrameProfiler::FrameProfiler(std::vector<std::string> sectionNames)
    : names(std::move(sectionNames)), cpu(names.size()), gpu(names.size()), started(names.size()),
      frameSections(names.size()), ring(Latency)
{
    for (FrameQueries& queries : ring)
        queries.spans.resize(names.size());
}

FrameProfiler::~FrameProfiler()
{
    if (!all.empty())
        glDeleteQueries(GLsizei(all.size()), all.data());
}

GLuint FrameProfiler::query()
{
    if (spare.empty()) {
        GLuint name = 0;
        glGenQueries(1, &name);
        all.push_back(name);
        return name;
    }
    const GLuint name = spare.back();
    spare.pop_back();
    return name;
}

void FrameProfiler::beginFrame()
{
    FrameQueries& queries = ring[size_t(current)];
    if (queries.pending)
        collect(queries);
    std::fill(frameSections.begin(), frameSections.end(), 0.0);
    queries.frame[0] = query();
    glQueryCounter(queries.frame[0], GL_TIMESTAMP);
    frameStarted = Clock::now();
}

void FrameProfiler::begin(int section)
{
    started[size_t(section)] = Clock::now();
    const GLuint q = query();
    glQueryCounter(q, GL_TIMESTAMP);
    ring[size_t(current)].spans[size_t(section)].push_back({q, 0});
}

void FrameProfiler::end(int section)
{
    const GLuint q = query();
    glQueryCounter(q, GL_TIMESTAMP);
    ring[size_t(current)].spans[size_t(section)].back()[1] = q;
    frameSections[size_t(section)] +=
        std::chrono::duration<double, std::milli>(Clock::now() - started[size_t(section)]).count();
}

void FrameProfiler::endFrame()
{
    FrameQueries& queries = ring[size_t(current)];
    queries.frame[1] = query();
    glQueryCounter(queries.frame[1], GL_TIMESTAMP);
    queries.pending = true;
    frameCpu.push_back(std::chrono::duration<double, std::milli>(Clock::now() - frameStarted).count());
    for (size_t s = 0; s < names.size(); ++s)
        cpu[s].push_back(frameSections[s]);
    current = (current + 1) % Latency;
}

void FrameProfiler::collect(FrameQueries& queries)
{
    auto elapsed = [&](const std::array<GLuint, 2>& span) {
        GLuint64 from = 0, to = 0;
        glGetQueryObjectui64v(span[0], GL_QUERY_RESULT, &from);
        glGetQueryObjectui64v(span[1], GL_QUERY_RESULT, &to);
        spare.push_back(span[0]);
        spare.push_back(span[1]);
        return double(to - from) / 1e6;
    };
    for (size_t s = 0; s < names.size(); ++s) {
        double sum = 0.0;
        for (const auto& span : queries.spans[s])
            sum += elapsed(span);
        queries.spans[s].clear();
        gpu[s].push_back(sum);
    }
    frameGpu.push_back(elapsed(queries.frame));
    queries.pending = false;
}

void FrameProfiler::finish()
{
    for (int i = 0; i < Latency; ++i) {
        FrameQueries& queries = ring[size_t((current + i) % Latency)];
        if (queries.pending)
            collect(queries);
    }
}

FrameProfiler::Stats FrameProfiler::Summarise(std::vector<double> ms)
{
    if (ms.empty())
        return {};
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(std::ceil(q * double(ms.size())) - 1))]; };
    const double median = ms.size() % 2 ? ms[ms.size() / 2] : (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2.0;
    return {ms.front(), median, at(0.95), ms.back()};
}
