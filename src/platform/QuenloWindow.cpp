/*
 * Opens the GLFW window with its OpenGL context, after checking a large size against the driver's
 * limits, and turns window events into state that can be polled. GLFW calls back plain functions,
 * which reach the object through currentWindow, so one window at a time receives events. Those
 * callbacks add up key presses and scrolling and pass new sizes on to the registered handlers,
 * mostly while swapBuffers polls. InputState sits on top: update() takes the differences for a
 * frame, and keyPressedOnce() compares the press counts with those it has already acted on.
 */
#include "platform/QuenloWindow.h"

#include "core/Exception.h"
#include "core/Log.h"
#include "platform/DisplayLoss.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <GL/glew.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

// Key codes go to and come from GLFW unconverted, in keyHeld and KeyCallback, so the two
// numberings must agree. These checks cover a selection of the keys.
static_assert(Key::Escape == GLFW_KEY_ESCAPE && Key::Pause == GLFW_KEY_PAUSE && Key::F1 == GLFW_KEY_F1 && Key::F12 == GLFW_KEY_F12);
static_assert(Key::Keypad0 == GLFW_KEY_KP_0 && Key::Keypad9 == GLFW_KEY_KP_9 && Key::KeypadSubtract == GLFW_KEY_KP_SUBTRACT);
static_assert(Key::LeftShift == GLFW_KEY_LEFT_SHIFT && Key::RightControl == GLFW_KEY_RIGHT_CONTROL);
static_assert(Key::Up == GLFW_KEY_UP && Key::End == GLFW_KEY_END && Key::KeypadEnter == GLFW_KEY_KP_ENTER);

namespace {

Window* currentWindow = nullptr;

std::string VirtualDisplayCommand(const WindowSettings& settings)
{
    return settings.virtualDisplayCommand.empty() ? std::string("xvfb-run -a ") + program_invocation_name
                                                  : settings.virtualDisplayCommand;
}

// What to do when the window library finds no display.
std::string DisplayAdvice(const WindowSettings& settings)
{
    const char* display = std::getenv("DISPLAY");
    const std::string which = display && *display ? std::string("The display ") + display + " cannot be opened"
                                                  : std::string("There is no display (DISPLAY is not set)");
    return which + ": " +
           (settings.noDisplayAdvice.empty()
                ? "run the program under a virtual one (" + VirtualDisplayCommand(settings) + ")."
                : settings.noDisplayAdvice);
}

void ReportGlfwError(int code, const char* description)
{
    LogWarning(boost::format("GLFW error 0x%1$X: %2%") % code % description);
}

// Below this on either side a window is opened without asking the driver first: hardware with
// OpenGL 3.3 renders into 8192 pixels a side and more, and the renderer checks the exact limit once
// the context is there. Beyond it the window library itself can fail on a window of gigabytes.
constexpr int UncheckedSide = 4096;

// Refuses a window larger than the driver renders into, naming the options that asked for it.
[[noreturn]] void RefuseSize(const WindowSettings& settings, int width, int height, int largest,
                             const std::string& driver)
{
    const bool full = settings.fullscreen;
    // `given` is the value of the option and `size` the pixels it came to; they differ when -1
    // asked for the desktop's size.
    const struct {
        const char* option;
        int given, size;
    } sides[] = {{full ? "fullX" : "winX", full ? settings.fullscreenWidth : settings.width, width},
                 {full ? "fullY" : "winY", full ? settings.fullscreenHeight : settings.height, height}};
    std::string refused, options;
    // Only the sides above the limit are named. With a limit of 16384, winX 20000 and winY 1080,
    // the message says "--winX 20000 is not allowed" and the advice "Pass --winX 16384 or less".
    // The caller makes sure that at least one side is too large.
    for (const auto& side : sides) {
        if (side.size <= largest)
            continue;
        const std::string value =
            side.given == -1 ? "-1 (the desktop's " + std::to_string(side.size) + " pixels)" : std::to_string(side.given);
        refused += (refused.empty() ? "--" : " and --") + std::string(side.option) + " " + value;
        options += (options.empty() ? "--" : " and --") + std::string(side.option);
    }
    const bool both = width > largest && height > largest;
    // The throw leaves the Window constructor, so its destructor will not run and GLFW is shut
    // down here. The log clock is GLFW's own and must be taken away with it.
    glfwTerminate();
    SetLogClock(nullptr);
    QUENLO_THROW_ADVISED(boost::format("%1% %2% not allowed: this GL driver (%3%) renders into at most %4% x %4% pixels") %
                             refused % (both ? "are" : "is") % driver % largest,
                         boost::format("Pass %1% %2%%3% or less; use --help for help.") % options % (both ? "of " : "") %
                             largest);
}

} // namespace

// Asks the limits of a hidden 16 x 16 window's context; 0 means that they could not be learnt.
// GLFW stays initialized afterwards: the Window constructor goes on using it, while
// HeadlessDisplay terminates it itself.
int LargestRenderTarget(std::string& driver)
{
    if (!glfwInit())
        return 0;
    // Hints persist between windows. They are reset before the probe so that earlier ones do not
    // shape it, and again after it so that the hidden flag does not carry over.
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* probe = glfwCreateWindow(16, 16, "probe", nullptr, nullptr);
    glfwDefaultWindowHints();
    if (!probe)
        return 0;
    GLFWwindow* current = glfwGetCurrentContext();
    glfwMakeContextCurrent(probe);
    // A context too old to know render buffers leaves their limit as it was: unknown.
    GLint texture = 0, renderbuffer = 0, viewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    // A limit the context does not know raises a GL error; the flags are emptied before going on.
    while (glGetError() != GL_NO_ERROR) {
    }
    if (const GLubyte* name = glGetString(GL_RENDERER))
        driver = reinterpret_cast<const char*>(name);
    glfwMakeContextCurrent(current);
    glfwDestroyWindow(probe);
    int largest = 0;
    // The smallest known limit counts, and zeros are passed over: 16384, 0, 32768 and 32768 give
    // 16384.
    for (const GLint limit : {texture, renderbuffer, viewport[0], viewport[1]})
        if (limit > 0)
            largest = largest == 0 ? limit : std::min(largest, int(limit));
    return largest;
}

Window::Window(const WindowSettings& settings, WindowVisibility visibility, GLContextKind context)
{
    handlerCount = 0;
    currentWindow = this;

    // Set before glfwInit, which GLFW allows, so that a failure to initialize is reported in the
    // log too.
    glfwSetErrorCallback(ReportGlfwError);
    if (!glfwInit())
        QUENLO_THROW_ADVISED("Could not initialize GLFW! Maybe invalid OpenGL drivers?", DisplayAdvice(settings));
    EndWhenTheDisplayIsLost();
    SetLogClock(&glfwGetTime);

    int major = 0, minor = 0, revision = 0;
    glfwGetVersion(&major, &minor, &revision);
    LogInfo(boost::format("using GLFW v%1%.%2%.%3%") % major % minor % revision);

    if (settings.fullscreen) {
        LogInfo("Using fullscreen mode");
        width = settings.fullscreenWidth;
        height = settings.fullscreenHeight;
    } else {
        LogInfo("Using window mode");
        width = settings.width;
        height = settings.height;
    }

    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* desktop = monitor ? glfwGetVideoMode(monitor) : nullptr;
    // Without a monitor the requested size stands in for the desktop's, so that the centring below
    // puts such a window at 0, 0.
    const int desktopWidth = desktop ? desktop->width : width;
    const int desktopHeight = desktop ? desktop->height : height;
    if (width == -1)
        width = desktopWidth;
    if (height == -1)
        height = desktopHeight;
    LogInfo(boost::format("X = %1%, Y= %2%") % width % height);
    if (width > UncheckedSide || height > UncheckedSide) {
        std::string driver;
        // A limit of 0 is unknown and refuses nothing; creating the window then decides.
        if (const int largest = LargestRenderTarget(driver); largest > 0 && (width > largest || height > largest))
            RefuseSize(settings, width, height, largest, driver);
    }

    mouseLocked = settings.fullscreen;
    fullscreen = settings.fullscreen;

    // These hints have to follow the probe above, because LargestRenderTarget puts all hints back
    // to their defaults.
    glfwWindowHint(GLFW_RED_BITS, 8);
    glfwWindowHint(GLFW_GREEN_BITS, 8);
    glfwWindowHint(GLFW_BLUE_BITS, 8);
    glfwWindowHint(GLFW_ALPHA_BITS, 8);
    glfwWindowHint(GLFW_DEPTH_BITS, 24);
    glfwWindowHint(GLFW_STENCIL_BITS, 8);
    glfwWindowHint(GLFW_SRGB_CAPABLE, GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, visibility == WindowVisibility::Shown ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_OPENGL_DEBUG_CONTEXT, context == GLContextKind::Debug ? GLFW_TRUE : GLFW_FALSE);
    handle = glfwCreateWindow(width, height, settings.title.c_str(), fullscreen ? monitor : nullptr, nullptr);
    // As in RefuseSize, the destructor will not run after this throw, so GLFW and the log clock
    // are undone by hand.
    if (!handle) {
        glfwTerminate();
        SetLogClock(nullptr);
        QUENLO_THROW_ADVISED("Could not open GLFW window! Maybe invalid OpenGL drivers?",
                             "The display offers no OpenGL context with 8-bit colour, a 24-bit depth buffer and sRGB "
                             "output: run under Xvfb with Mesa's drivers (" +
                                 VirtualDisplayCommand(settings) + "), or update the graphics driver.");
    }
    // The context must be current before the swap interval and the viewport are set, since both
    // act on the current context.
    glfwMakeContextCurrent(handle);
    if (fullscreen)
        glfwSetInputMode(handle, GLFW_CURSOR, GLFW_CURSOR_DISABLED);
    // Centres the window: 1280 x 720 on a 1920 x 1080 desktop goes to 960 - 640 = 320 and 540 -
    // 360 = 180.
    if (!fullscreen)
        glfwSetWindowPos(handle, desktopWidth / 2 - width / 2, desktopHeight / 2 - height / 2);
    if (settings.vsync)
        glfwSwapInterval(1);

    // A frame can take longer than a tap of a key; sticky state keeps such a press visible to the
    // next poll instead of losing it between two frames.
    glfwSetInputMode(handle, GLFW_STICKY_KEYS, GLFW_TRUE);
    glfwSetInputMode(handle, GLFW_STICKY_MOUSE_BUTTONS, GLFW_TRUE);
    glfwSetScrollCallback(handle, ScrollCallback);
    glfwSetKeyCallback(handle, KeyCallback);
    glfwSetFramebufferSizeCallback(handle, SizeCallback);
    // The size callback reports only later changes, so the first size is applied by hand. It is
    // the framebuffer's, in pixels, which can differ from the window size asked for; width and
    // height hold the framebuffer's from here on.
    int framebufferWidth = 0, framebufferHeight = 0;
    glfwGetFramebufferSize(handle, &framebufferWidth, &framebufferHeight);
    sizeChanged(framebufferWidth, framebufferHeight);

    LogInfo("Window opened!");
}

Window::~Window()
{
    // This destroys the window and its context, so owners of GL objects have to release them
    // earlier. The log clock goes before the closing message, which would otherwise read GLFW's
    // time after its end.
    glfwTerminate();
    SetLogClock(nullptr);
    if (currentWindow == this)
        currentWindow = nullptr;
    LogInfo("Window terminated");
}

// The handler hears of later size changes only, not of the current size. `user` is kept as a bare
// pointer and handed back on each change, so what it points to must stay alive as long as changes
// can arrive.
bool Window::addResizeHandler(ResizeHandler handler, void* user)
{
    if (handlerCount == MaxResizeHandlers) {
        LogWarning(boost::format("Window resize handler table is full (%1% handlers); handler not added") %
                   MaxResizeHandlers);
        return false;
    }
    resizeHandlers[handlerCount] = handler;
    handlerUserPointers[handlerCount] = user;
    ++handlerCount;
    return true;
}

// The stored size and the viewport are updated first, so handlers, called in the order they were
// added, already find the new values.
void Window::sizeChanged(int newWidth, int newHeight)
{
    width = newWidth;
    height = newHeight;
    glViewport(0, 0, newWidth, newHeight);
    const float aspect = static_cast<float>(newWidth) / static_cast<float>(newHeight);
    LogInfo(boost::format("Window size changed: X = %1%, Y= %2%, aspect=%3%, calling %4% handlers") % newWidth %
            newHeight % aspect % handlerCount);
    for (unsigned i = 0; i < handlerCount; ++i)
        resizeHandlers[i](newWidth, newHeight, handlerUserPointers[i]);
}

void Window::SizeCallback(GLFWwindow*, int newWidth, int newHeight)
{
    if (currentWindow)
        currentWindow->sizeChanged(newWidth, newHeight);
}

// Automatic repeats arrive as GLFW_REPEAT and are not counted, so a key held down adds one press.
void Window::KeyCallback(GLFWwindow*, int key, int, int action, int)
{
    // Counted as they come, so that a release and a new press within one slow frame are not lost.
    if (currentWindow && action == GLFW_PRESS)
        ++currentWindow->presses[key];
}

// A running total, not a count per frame: callers compare it with a total they read earlier. A key
// not pressed yet gives 0.
unsigned Window::keyPresses(int key) const
{
    const auto found = presses.find(key);
    return found == presses.end() ? 0 : found->second;
}

void Window::ScrollCallback(GLFWwindow*, double, double yOffset)
{
    if (currentWindow)
        currentWindow->scrollPosition += yOffset;
}

bool Window::isOpen() const { return !glfwWindowShouldClose(handle); }

// Polling runs the callbacks above, so presses, scrolling and size changes normally take effect
// here, between two frames.
void Window::swapBuffers()
{
    glfwSwapBuffers(handle);
    glfwPollEvents();
}

// With sticky buttons, a click already released still reads as pressed once; that query clears it,
// so a second one returns false.
bool Window::mouseButtonHeld(int button) const { return glfwGetMouseButton(handle, button) == GLFW_PRESS; }

// A disabled cursor is hidden and its position is no longer bounded by the screen, so mouse
// differences keep coming in one direction.
void Window::setCursorCaptured(bool captured)
{
    glfwSetInputMode(handle, GLFW_CURSOR, captured ? GLFW_CURSOR_DISABLED : GLFW_CURSOR_NORMAL);
}

// Only a request: width and height change when the size callback reports the new framebuffer.
void Window::setSize(int newWidth, int newHeight) { glfwSetWindowSize(handle, newWidth, newHeight); }

void Window::setSwapInterval(int interval) { glfwSwapInterval(interval); }

// Sticky like the mouse buttons: after a quick tap the first query returns true and uses the press
// up.
bool Window::keyHeld(int key) const { return glfwGetKey(handle, key) == GLFW_PRESS; }

// Scrolling is summed before the fraction is cut off, so two steps of 0.5 read as 0 and then 1.
int Window::wheelPosition() const { return static_cast<int>(scrollPosition); }

glm::ivec2 Window::cursorPosition() const
{
    double x = 0.0, y = 0.0;
    glfwGetCursorPos(handle, &x, &y);
    return {static_cast<int>(x), static_cast<int>(y)};
}

double Window::Time() { return glfwGetTime(); }

// Takes the present wheel and cursor as the starting point, so that the first update() does not
// report a jump from zero.
InputState::InputState(const InputDevice& inputDevice) : device(inputDevice)
{
    wheel = device.wheelPosition();
    const glm::ivec2 cursor = device.cursorPosition();
    mouseX = cursor.x;
    mouseY = cursor.y;
}

// Meant to run once per frame: each call measures from the previous one, so a second call straight
// after would reset the differences to about 0. A wheel going from 3 to 5 gives 2.
void InputState::update()
{
    // A key leaves the set once it is seen released, which lets keyPressedOnce() accept its next
    // press as a new one.
    std::erase_if(handledKeys, [this](int key) { return !device.keyHeld(key); });

    const int w = device.wheelPosition();
    wheelDelta = w - wheel;
    wheel = w;

    const glm::ivec2 cursor = device.cursorPosition();
    mouseDX = cursor.x - mouseX;
    mouseDY = cursor.y - mouseY;
    mouseX = cursor.x;
    mouseY = cursor.y;
}

// Returns true once per press, so two callers asking about the same key share its presses.
// Pressing a key makes the total 1: the first call returns true and notes 1, the next returns
// false. If it is released and pressed again before the next update(), polling still sees it held,
// but the total is 2, and one more call returns true.
bool InputState::keyPressedOnce(int key)
{
    const unsigned presses = device.keyPresses(key);
    unsigned& actedOn = actedOnPresses[key];
    if (!handledKeys.contains(key) && device.keyHeld(key)) {
        handledKeys.insert(key);
        // Catches up with the whole total, so that several presses made before this call count as
        // one and are not replayed later.
        actedOn = presses;
        return true;
    }
    // Still held as far as polling can tell, yet pressed again in between.
    if (actedOn < presses) {
        // Advances by one rather than to the total, so that two outstanding presses give true in
        // two successive calls.
        ++actedOn;
        return true;
    }
    return false;
}
