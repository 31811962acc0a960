// The engine's settings as the show's options give them: each option reaches its own setting.
#include "ShowOptions.h"
#include "core/ResourceFolder.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

boost::program_options::variables_map Read(std::vector<const char*> args)
{
    // The parser takes the first argument as the program's name and not as an option.
    args.insert(args.begin(), "ondrevia");
    // An empty configuration file, so that settings on the machine running the test cannot replace
    // the defaults.
    args.push_back("--config=/dev/null");
    boost::program_options::variables_map map;
    std::ostringstream out, err;
    // EXPECT and not ASSERT, because an ASSERT can only be used in a function that returns
    // nothing.
    EXPECT_EQ(ReadOptions(map, int(args.size()), args.data(), out, err, ShowOptions()), OptionsOutcome::Run) << err.str();
    return map;
}

} // namespace

TEST(ShowOptions, EveryOptionReachesItsSetting)
{
    // Values unlike each other and unlike the defaults, so that two settings swapped show.
    const auto options = Read({"--winX", "640", "--winY", "360", "--fullX", "1920", "--fullY", "1080", "--fullscreen",
                               "--vsync", "--fovY", "60", "--nearZ", "2", "--farZ", "5000", "--sm_size", "1024",
                               "--sm_farz_scale", "0.5", "--anisotropy", "4", "--drawAll", "--fullResolution", "--music_volume", "0.7", "--resourceFolder", "elsewhere"});
    const WindowSettings window = WindowSettingsFrom(options);
    EXPECT_EQ(window.width, 640);
    EXPECT_EQ(window.height, 360);
    EXPECT_EQ(window.fullscreenWidth, 1920);
    EXPECT_EQ(window.fullscreenHeight, 1080);
    EXPECT_TRUE(window.fullscreen);
    EXPECT_TRUE(window.vsync);

    const RendererSettings renderer = RendererSettingsFrom(options);
    EXPECT_EQ(renderer.fovY, 60.0f);
    EXPECT_EQ(renderer.nearZ, 2.0f);
    EXPECT_EQ(renderer.farZ, 5000.0f);
    EXPECT_EQ(renderer.shadowMapSize, 1024);
    EXPECT_EQ(renderer.shadowFarScale, 0.5f);
    EXPECT_EQ(renderer.anisotropy, 4.0f);

    const ShowSettings show = ShowSettingsFrom(options);
    EXPECT_TRUE(show.drawAll);
    EXPECT_EQ(show.musicVolume, 0.7f);
    // --fullResolution switches adaptive resolution off, so this setting is the option's opposite
    // and is true when the option is absent.
    EXPECT_FALSE(show.adaptiveResolution);
    // Read without arguments, the flags must show their defaults, which proves that the values
    // above came from the options.
    EXPECT_FALSE(ShowSettingsFrom(Read({})).drawAll);
    EXPECT_TRUE(ShowSettingsFrom(Read({})).adaptiveResolution);

    // The resource folder is state of the whole process, not a field of a returned struct, so it
    // is read back through its own function.
    UseProcessSettings(options);
    EXPECT_EQ(ResourceFolder(), "elsewhere");
}
