#include "DemoApp.h"
#include "Log.h"
#include "MainLoop.h"
#include "Options.h"
#include "QuenloRenderer.h"
#include "QuenloWindow.h"

#include <boost/exception/diagnostic_information.hpp>

#include <exception>

namespace {

namespace po = boost::program_options;

// The show's own command-line options.
po::options_description ShowCommands()
{
    po::options_description show("Show", 80, 40);
    show.add_options()
        ("startTime", po::value<float>()->default_value(0.0f), "open the show at this time (seconds)");
    return show;
}

int RunProgram(int argc, const char* const argv[])
{
    CreateLogRing();
    LogInfo("QuenloEngine v0.1");
    LogInfo("An island in the sea, rendered in real time with OpenGL 3.3");
    const po::options_description commands = ShowCommands();
    ParseOptions(argc, argv, &commands);

    Window window;
    InputState input(window);
    Renderer renderer(window);
    DemoApp app(input, renderer, window);
    app.startTime = Option<float>("startTime");
    RunMainLoop(app, input);
    LogInfo("Main Thread end");
    DestroyLogRing();
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    try {
        return RunProgram(argc, argv);
    } catch (const boost::exception& e) {
        LogError(boost::format("UNCAUGHT EXCEPTION: %1%") % boost::diagnostic_information(e));
    } catch (const std::exception& e) {
        LogError(boost::format("UNCAUGHT EXCEPTION: %1%") % e.what());
    } catch (...) {
        LogError("!!BIG OUCH!! UNKNOWN EXCEPTION OCCURRED");
    }
    return 1;
}
