#pragma once
// The one window with its OpenGL context, its size-change handlers, the clock, and the polled
// keyboard and mouse state. The window library stays behind this module.
#include <glm/vec2.hpp>

#include <array>
#include <map>
#include <set>
#include <string>

struct GLFWwindow;

// Key codes of the window library: printable keys by their upper-case character, named keys below.
namespace Key {
constexpr int Space = 32;
constexpr int Escape = 256;
constexpr int Enter = 257;
constexpr int Tab = 258;
constexpr int Backspace = 259;
constexpr int Right = 262;
constexpr int Left = 263;
constexpr int Down = 264;
constexpr int Up = 265;
constexpr int PageUp = 266;
constexpr int PageDown = 267;
constexpr int Home = 268;
constexpr int End = 269;
constexpr int Pause = 284;
constexpr int F1 = 290;
constexpr int F2 = 291;
constexpr int F3 = 292;
constexpr int F4 = 293;
constexpr int F5 = 294;
constexpr int F6 = 295;
constexpr int F7 = 296;
constexpr int F8 = 297;
constexpr int F9 = 298;
constexpr int F10 = 299;
constexpr int F11 = 300;
constexpr int F12 = 301;
constexpr int Keypad0 = 320;
constexpr int Keypad1 = 321;
constexpr int Keypad2 = 322;
constexpr int Keypad3 = 323;
constexpr int Keypad4 = 324;
constexpr int Keypad5 = 325;
constexpr int Keypad6 = 326;
constexpr int Keypad7 = 327;
constexpr int Keypad8 = 328;
constexpr int Keypad9 = 329;
constexpr int KeypadDecimal = 330;
constexpr int KeypadDivide = 331;
constexpr int KeypadMultiply = 332;
constexpr int KeypadSubtract = 333;
constexpr int KeypadAdd = 334;
constexpr int KeypadEnter = 335;
constexpr int LeftShift = 340;
constexpr int LeftControl = 341;
constexpr int RightShift = 344;
constexpr int RightControl = 345;
} // namespace Key

// What the input state polls. The window is the real source; tests substitute their own.
class InputDevice {
public:
    virtual ~InputDevice() = default;
    virtual bool keyHeld(int key) const = 0;
    // How often the key went down so far; 0 from devices that only know what is held now.
    virtual unsigned keyPresses(int /*key*/) const { return 0; }
    virtual bool mouseButtonHeld(int button) const = 0;
    virtual int wheelPosition() const = 0;
    virtual glm::ivec2 cursorPosition() const = 0;
};

// How the window opens: its size in a window and on the full screen (-1 takes the desktop's), on
// which of the two, whether every swap waits for the vertical retrace, and its title. When there
// is no display, or none with the context needed, the error advises running under a virtual one
// with `virtualDisplayCommand` (empty: xvfb-run -a with this program's own command), and says
// `noDisplayAdvice` instead of that advice where the program offers more.
struct WindowSettings {
    int width = 800;
    int height = 600;
    int fullscreenWidth = -1;
    int fullscreenHeight = -1;
    bool fullscreen = false;
    bool vsync = false;
    std::string title = "QuenloEngine";
    std::string virtualDisplayCommand;
    std::string noDisplayAdvice;
};

// The largest window the GL driver of the current display renders into, the least of its largest
// texture, render buffer and viewport, with the driver's name; 0 when no context can be made there.
// Found with a small hidden window of its own; starts the window library if it is not running.
int LargestRenderTarget(std::string& driver);

enum class WindowVisibility { Shown, Hidden };
// A debug context reports every GL error through KHR_debug (see GLDebug.h); it costs some speed.
enum class GLContextKind { Normal, Debug };

class Window : public InputDevice {
public:
    using ResizeHandler = void (*)(int width, int height, void* user);
    static constexpr unsigned MaxResizeHandlers = 5;

    // Opens the window as `settings` say. Throws when the window library or the window cannot be
    // brought up, or when the window is larger than the GL driver renders into (checked first: a
    // window of gigabytes can take the window library down).
    explicit Window(const WindowSettings& settings = {}, WindowVisibility visibility = WindowVisibility::Shown,
                    GLContextKind context = GLContextKind::Normal);
    ~Window() override;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Appends a handler called on every size change, in registration order. A full table refuses
    // the handler with a warning and returns false.
    bool addResizeHandler(ResizeHandler handler, void* user);

    bool isOpen() const;
    // Presents the frame and processes the pending window events (input, size changes, close).
    void swapBuffers();
    // Hides and captures the cursor for mouse look, or shows and releases it.
    void setCursorCaptured(bool captured);
    void setSize(int newWidth, int newHeight);
    // 1 waits for the vertical retrace at every swap, 0 never does.
    void setSwapInterval(int interval);

    bool keyHeld(int key) const override;
    unsigned keyPresses(int key) const override;
    bool mouseButtonHeld(int button) const override;
    int wheelPosition() const override;
    glm::ivec2 cursorPosition() const override;

    // Seconds since the window library was initialised, from its high-resolution counter.
    static double Time();

    int width = 0;
    int height = 0;
    bool mouseLocked = false;
    bool fullscreen = false;

private:
    static void SizeCallback(GLFWwindow* window, int width, int height);
    static void ScrollCallback(GLFWwindow* window, double xOffset, double yOffset);
    static void KeyCallback(GLFWwindow* window, int key, int scancode, int action, int mods);
    void sizeChanged(int newWidth, int newHeight);

    GLFWwindow* handle = nullptr;
    std::array<ResizeHandler, MaxResizeHandlers> resizeHandlers{};
    std::array<void*, MaxResizeHandlers> handlerUserPointers{};
    unsigned handlerCount = 0;
    double scrollPosition = 0.0;
    std::map<int, unsigned> presses;
};

class InputState {
public:
    explicit InputState(const InputDevice& device);

    // Forgets released keys and measures the wheel and cursor movement since the last call.
    void update();
    // True once per press: the key is held and its press has not been acted on yet. A release and a
    // new press between two polls count as a press too, one per call.
    bool keyPressedOnce(int key);
    // What the device reports now, for actions that last while a key or button is held.
    bool keyHeld(int key) const { return device.keyHeld(key); }
    bool mouseButtonHeld(int button) const { return device.mouseButtonHeld(button); }
    // Where the cursor is now, in window pixels from the top left.
    glm::ivec2 cursorPosition() const { return device.cursorPosition(); }

    std::set<int> handledKeys;
    std::map<int, unsigned> actedOnPresses; // of the device's press count, per key
    int wheelDelta = 0;
    int wheel = 0;
    int mouseDX = 0;
    int mouseDY = 0;
    int mouseX = 0;
    int mouseY = 0;

private:
    const InputDevice& device;
};
