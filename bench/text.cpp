// What text costs: building the three fonts' atlases, rebuilding a string that changes every frame,
// and drawing strings and the full console (CPU time per call, GPU time from timer queries).
// Run under a display, e.g. xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/bench-text
#include "core/Log.h"
#include "core/ResourceFolder.h"
#include "render/QuenloRenderer.h"
#include "text/QuenloText.h"
#include "platform/QuenloWindow.h"

#include <boost/format.hpp>

#include <chrono>
#include <functional>
#include <iostream>
#include <sstream>

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Mean CPU milliseconds per call of `work` over `runs` calls.
double CpuTime(int runs, const std::function<void()>& work)
{
    // No wait comes before the clock starts, and `work` is called through std::function, so a
    // call's figure holds that small overhead too.
    const auto start = Clock::now();
    for (int i = 0; i < runs; ++i)
        work();
    // The wait lies inside the timed span, so commands that the driver has only queued are paid
    // for here and spread over the runs.
    glFinish();
    return Milliseconds(Clock::now() - start) / runs;
}

// Mean GPU milliseconds per call of `work`, from one timer query around `runs` calls.
double GpuTime(int runs, const std::function<void()>& work)
{
    GLuint query = 0;
    glGenQueries(1, &query);
    // Queries of this kind cannot nest, so `work` must not begin a GL_TIME_ELAPSED query of its
    // own.
    glBeginQuery(GL_TIME_ELAPSED, query);
    for (int i = 0; i < runs; ++i)
        work();
    glEndQuery(GL_TIME_ELAPSED);
    GLuint64 nanoseconds = 0;
    // Asking for GL_QUERY_RESULT blocks until the GPU has finished the queried commands, so no
    // glFinish is needed.
    glGetQueryObjectui64v(query, GL_QUERY_RESULT, &nanoseconds);
    glDeleteQueries(1, &query);
    // Nanoseconds to milliseconds, then per call: 3,000,000 ns over 200 runs is 3 ms / 200 = 0.015
    // ms.
    return double(nanoseconds) / 1e6 / runs;
}

// Everything runs here, so that every GL object is gone before the console streams are restored.
std::string Measure()
{
    CreateLogRing();
    // Locals are destroyed in reverse order, so the console, strings, fonts and renderer handles
    // below are released before the window.
    Window window({}, WindowVisibility::Hidden);
    Renderer renderer(window, {.shadowMapSize = 256});
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    Font::InitializeLoader();
    // Must be set before the console is built and before `text` is taken from it further down,
    // since both use this pointer.
    renderer.textShader = Shader::LoadFromFile("textshader", false);

    // The initialisers give only file and size; the loop fills in the time and the atlas size.
    // `loaded` runs parallel to this array: index 0 is the console's font, index 2 the clock's.
    struct {
        const char* file;
        int size;
        double milliseconds = 0.0;
        glm::ivec2 atlas{0};
    } fonts[] = {{"consolab.ttf", 14}, {"courbd.ttf", 28}, {"impact.ttf", 72}};
    std::shared_ptr<Font> loaded[3];
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        loaded[i] = Font::LoadSystemFont(fonts[i].file, fonts[i].size);
        // The clock stops before the atlas size is read, so the figure is the CPU time of
        // LoadSystemFont alone.
        fonts[i].milliseconds = Milliseconds(Clock::now() - start);
        fonts[i].atlas = {loaded[i]->atlasWidth, loaded[i]->atlasHeight};
    }
    LogConsole console(loaded[0], renderer.textShader);

    const auto clock = renderer.createString("0", loaded[2]);
    int frame = 0;
    const double rebuild = CpuTime(2000, [&] {
        // std::to_string writes six decimals, so the cut leaves five characters for any value:
        // frame 5 gives "0.050000" and then "0.050", frame 1234 gives "12.34". The modulo keeps
        // the value below 100.
        clock->text = std::to_string(frame++ % 10000 / 100.0).substr(0, 5);
        clock->rebuild();
    });
    const auto line = renderer.createString("Loading shader 'triplanartextureshaderphongvertexlighting' at ID 11",
                                            loaded[0]);
    const double create = CpuTime(500, [&] { renderer.createString(line->text, loaded[0]); });

    // Fills the console with lines of like length, so that its draw cost does not hang on what
    // start-up happened to log.
    for (int i = 0; i < LogRingSize; ++i)
        LogWarning(boost::format("console line %1% with some forty characters of text") % i);
    console.mode = 2;
    const Shader& text = *renderer.textShader;
    text.Use();
    // Blending is set up once, outside the timed calls, so this setup is not in their figures.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    console.draw(); // builds the lines' strings once
    const double consoleCpu = CpuTime(200, [&] { console.draw(); });
    const double consoleGpu = GpuTime(200, [&] { console.draw(); });
    // The figure is for all twenty lines together. The pixel offset runs from -16 for i = 0 to
    // -320 for i = 19, so no two lines share a place.
    const double twentyCpu = CpuTime(200, [&] {
        for (int i = 0; i < 20; ++i)
            DrawString(text, glm::vec4(1.0f), *line, glm::vec2(-1.0f, 1.0f), glm::ivec2(5, -16 * (i + 1)));
    });
    const double stringGpu = GpuTime(200, [&] { DrawString(text, glm::vec4(1.0f), *line, glm::vec2(-1.0f), glm::ivec2(5, 100)); });
    // The clock still holds the text of the last of its 2000 rebuilds, frame 1999: "19.99".
    const double clockGpu = GpuTime(200, [&] { DrawString(text, glm::vec4(1.0f), *clock, glm::vec2(-1.0f), glm::ivec2(20, 20)); });

    // glGetString needs a current context, so the renderer's name is fetched here, while the
    // window lives, and not in main.
    std::string report = (boost::format("text benchmark on %1%, 800 x 600\n") %
                          reinterpret_cast<const char*>(glGetString(GL_RENDERER))).str();
    for (const auto& f : fonts)
        report += (boost::format("  font %-13s at %2d px: atlas %4d x %-3d built in %6.2f ms\n") % f.file % f.size %
                   f.atlas.x % f.atlas.y % f.milliseconds).str();
    report += (boost::format("  rebuild of a 5-character clock string:     %8.4f ms CPU\n") % rebuild).str();
    report += (boost::format("  createString, 67-character console line:   %8.4f ms CPU\n") % create).str();
    report += (boost::format("  the log console, 20 lines (strings kept):  %8.4f ms CPU, %8.4f ms GPU\n") %
               consoleCpu % consoleGpu).str();
    report += (boost::format("  20 drawString calls, 67-character lines:   %8.4f ms CPU\n") % twentyCpu).str();
    report += (boost::format("  drawString, 67-character line at 14 px:    %8.4f ms GPU\n") % stringGpu).str();
    report += (boost::format("  drawString, 5-character clock at 72 px:    %8.4f ms GPU\n") % clockGpu).str();

    Font::DestroyLoader();
    DestroyLogRing();
    // Returned rather than printed, because std::cout still writes into main's string buffer at
    // this point.
    return report;
}

} // namespace

int main()
{
    SetResourceFolder(QUENLO_CONTENT_DIR);
    // The engine's own messages would bury the figures.
    std::ostringstream quiet;
    // rdbuf returns the buffer it replaces. Both must be put back before `quiet` goes out of
    // scope, or the global streams would point to a destroyed buffer.
    std::streambuf* console = std::cout.rdbuf(quiet.rdbuf());
    std::streambuf* errors = std::cerr.rdbuf(quiet.rdbuf());
    std::string report;
    int status = 0;
    try {
        report = Measure();
    } catch (const std::exception& e) {
        // Unwinding has already destroyed Measure's locals here, and the path goes on to the
        // restore below, so the failure is printed where the report would be.
        report = std::string("text benchmark failed: ") + e.what() + "\n";
        status = 1;
    }
    std::cout.rdbuf(console);
    std::cerr.rdbuf(errors);
    std::cout << report;
    return status;
}
