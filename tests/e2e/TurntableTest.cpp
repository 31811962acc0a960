// The turntable example, the second program on the engine, run as its users run it: a chosen frame
// written to a PNG shows the model in its texture's colours, its shadow on the floor and the title.
#include "Program.h"
#include "gl/ImageFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

ProgramRun RunTurntable(std::vector<std::string> args)
{
    return RunProgram({.args = std::move(args), .program = QUENLO_TURNTABLE_BINARY});
}

std::string Bytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// An RGB picture read by the tests' image library, rows top first as people see them.
struct Frame {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;

    explicit Frame(const fs::path& file)
    {
        InitializeTestImages();
        ILuint image = 0;
        ilGenImages(1, &image);
        ilBindImage(image);
        if (ilLoadImage(file.c_str())) {
            width = ilGetInteger(IL_IMAGE_WIDTH);
            height = ilGetInteger(IL_IMAGE_HEIGHT);
            rgb.resize(size_t(width) * size_t(height) * 3);
            ilCopyPixels(0, 0, 0, ILuint(width), ILuint(height), 1, IL_RGB, IL_UNSIGNED_BYTE, rgb.data());
        }
        ilDeleteImages(1, &image);
    }
    const unsigned char* at(int x, int y) const { return &rgb[(size_t(height - 1 - y) * size_t(width) + size_t(x)) * 3]; }
    // The mean colour of the w × h pixels from (x, y) down and to the right.
    std::array<double, 3> mean(int x, int y, int w, int h) const
    {
        std::array<double, 3> sum{};
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i)
                for (int c = 0; c < 3; ++c)
                    sum[size_t(c)] += at(i, j)[c];
        for (double& channel : sum)
            channel /= double(w * h);
        return sum;
    }
    // Pixels of the box that are near white.
    int white(int x, int y, int w, int h) const
    {
        int count = 0;
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i)
                count += std::min({at(i, j)[0], at(i, j)[1], at(i, j)[2]}) >= 240;
        return count;
    }
};

double Brightness(const std::array<double, 3>& c) { return (c[0] + c[1] + c[2]) / 3.0; }

} // namespace

TEST(Turntable, AChosenFrameShowsTheModelItsShadowAndTheTitleTheSameEveryTime)
{
    const fs::path folder = fs::temp_directory_path() / ("quenlo-turntable-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path out = folder / "frame.png";
    const std::vector<std::string> args = {"--resourceFolder", QUENLO_TURNTABLE_RESOURCES, "--frame", "3", "--out",
                                           out.string()};
    const ProgramRun run = RunTurntable(args);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_PRED2(Contains, run.out, "Wrote the frame at 3 s to " + out.string());
    // For people to look at.
    fs::create_directories(fs::path(QUENLO_PREVIEW_DIR) / "examples");
    fs::copy_file(out, fs::path(QUENLO_PREVIEW_DIR) / "examples" / "turntable-preview.png",
                  fs::copy_options::overwrite_existing);

    const Frame frame(out);
    ASSERT_EQ(frame.width, 800);
    ASSERT_EQ(frame.height, 600);
    // In the middle, the amphora's terracotta: red well above green, green above blue; the floor and
    // the sky around it are grey and blue.
    const auto middle = frame.mean(390, 300, 20, 30);
    EXPECT_GT(middle[0], 100.0);
    EXPECT_GT(middle[0], 1.4 * middle[1]);
    EXPECT_GT(middle[1], middle[2]);
    // The light comes from the right: the shadow falls on the floor left of the plate, which is far
    // darker there than at the same depth right of it.
    const double shadow = Brightness(frame.mean(215, 390, 40, 15));
    const double lit = Brightness(frame.mean(600, 390, 60, 15));
    EXPECT_GT(lit, 140.0);
    EXPECT_LT(shadow, 0.75 * lit) << "shadow " << shadow << ", lit floor " << lit;
    // The title's white letters in the top left corner; none in the top right, where the sky is.
    EXPECT_GT(frame.white(0, 0, 260, 90), 200);
    EXPECT_EQ(frame.white(540, 0, 260, 90), 0);

    // On the fixed step, the same frame to the byte.
    const fs::path again = folder / "again.png";
    std::vector<std::string> second = args;
    second.back() = again.string();
    ASSERT_EQ(RunTurntable(second).status, 0);
    EXPECT_EQ(Bytes(again), Bytes(out));
    fs::remove_all(folder);
}

TEST(Turntable, WhatCannotWorkIsRefusedBeforeAWindowOpensWithAClearLastLine)
{
    const std::string resources = QUENLO_TURNTABLE_RESOURCES;
    const struct {
        std::vector<std::string> args;
        std::string last; // the start of the last line of the errors
    } cases[] = {
        {{"--resourceFolder", "no-such-folder"}, "The resource folder "},
        {{"--resourceFolder", resources, "--frame", "3", "--out", "no/such/folder/frame.png"},
         "Cannot write the frame to no/such/folder/frame.png (--out): "},
        {{"--resourceFolder", resources, "--out", "frame.png"}, "--out names the file of --frame: give --frame too"},
        {{"--resourceFolder", resources, "--frame", "-1"}, "--frame -1 is not allowed: it must be 0 to 3600 (seconds)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const ProgramRun run = RunTurntable(c.args);
        EXPECT_EQ(run.status, 1);
        ASSERT_FALSE(Lines(run.err).empty());
        EXPECT_EQ(Lines(run.err).back().find(c.last), 0u) << run.err;
        EXPECT_FALSE(Contains(run.out, "Renderer initialization")) << "a window was opened";
    }
    // The folder is named as found from the working directory, with what to pass instead.
    const ProgramRun missing = RunTurntable({"--resourceFolder", "no-such-folder"});
    EXPECT_PRED2(Contains, Lines(missing.err).back(),
                 "/no-such-folder does not exist: pass --resourceFolder with the example's folder, "
                 "build/examples/turntable/resources");
}
