/*
 * Drives InputState from a fake device whose state the tests set by hand. keyPressedOnce() reports
 * a held key and remembers it in handledKeys; update() forgets the released ones and measures
 * wheel and cursor movement since the previous reading.
 */
#include "platform/QuenloWindow.h"

#include <gtest/gtest.h>

namespace {

// The fields are changed after InputState is built, which works because it keeps reading this same
// device; the device must therefore outlive it.
struct FakeDevice : InputDevice {
    std::set<int> held;
    int wheel = 0;
    glm::ivec2 cursor{0, 0};
    bool keyHeld(int key) const override { return held.contains(key); }
    bool mouseButtonHeld(int) const override { return false; }
    int wheelPosition() const override { return wheel; }
    glm::ivec2 cursorPosition() const override { return cursor; }
};

} // namespace

TEST(InputState, KeyFiresOncePerPressAcrossFrames)
{
    FakeDevice device;
    InputState input(device);

    device.held = {'P'};
    EXPECT_TRUE(input.keyPressedOnce('P'));
    for (int frame = 0; frame < 3; ++frame) { // held for several frames
        input.update();
        EXPECT_FALSE(input.keyPressedOnce('P'));
    }

    device.held.clear();
    EXPECT_FALSE(input.keyPressedOnce('P'));
    input.update(); // the release is noticed here

    device.held = {'P'};
    EXPECT_TRUE(input.keyPressedOnce('P'));
}

TEST(InputState, TwoKeysInOneFrameBothFireOnce)
{
    FakeDevice device;
    InputState input(device);
    device.held = {'L', Key::F3};
    EXPECT_TRUE(input.keyPressedOnce('L'));
    EXPECT_TRUE(input.keyPressedOnce(Key::F3));
    EXPECT_FALSE(input.keyPressedOnce('L'));
    EXPECT_FALSE(input.keyPressedOnce(Key::F3));
    EXPECT_EQ(input.handledKeys, (std::set<int>{'L', Key::F3}));

    device.held = {Key::F3};
    input.update();
    // L was released and is forgotten, while F3 is still held and must stay in the set, or it
    // would fire again.
    EXPECT_EQ(input.handledKeys, (std::set<int>{Key::F3}));
}

TEST(InputState, MeasuresWheelAndCursorMovementBetweenUpdates)
{
    FakeDevice device;
    device.wheel = 3;
    device.cursor = {100, 200};
    InputState input(device);
    // The constructor takes the first readings as its starting point, so a cursor already at 100
    // does not count as a movement of 100.
    EXPECT_EQ(input.wheel, 3);
    EXPECT_EQ(input.mouseX, 100);
    EXPECT_EQ(input.mouseDX, 0);

    device.wheel = 1;
    device.cursor = {90, 260};
    input.update();
    // New minus old: 1 − 3 for the wheel, 90 − 100 and 260 − 200 for the cursor.
    EXPECT_EQ(input.wheelDelta, -2);
    EXPECT_EQ(input.mouseDX, -10);
    EXPECT_EQ(input.mouseDY, 60);

    // With the device unchanged the differences must drop to zero, not repeat the last movement.
    input.update();
    EXPECT_EQ(input.wheelDelta, 0);
    EXPECT_EQ(input.mouseDX, 0);
    EXPECT_EQ(input.mouseDY, 0);
}
