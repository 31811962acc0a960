// The show's content with one file damaged: the program refuses it with status 1 and a last line
// that names the file and says what is wrong with it, and leaves no recording behind.
#include "Program.h"

#include <gtest/gtest.h>

#include <IL/il.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void Write(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

// The show's own file with the first match of `pattern` replaced.
std::function<void(const fs::path&, const fs::path&)> Edited(const char* pattern, const char* replacement)
{
    return [=](const fs::path& file, const fs::path& original) {
        Write(file, std::regex_replace(Read(original), std::regex(pattern), replacement,
                                       std::regex_constants::format_first_only));
    };
}

// A small real JPEG whose frame header then claims 40000 × 40000 pixels.
void HugeJpeg(const fs::path& file, const fs::path& original)
{
    std::string jpeg = Read(original);
    const size_t frame = jpeg.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    jpeg.replace(frame + 5, 4, "\x9C\x40\x9C\x40");
    Write(file, jpeg);
}

void WriteGrey(const fs::path& file, int side)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = png.height = png_uint_32(side);
    png.format = PNG_FORMAT_GRAY;
    const std::vector<png_byte> rows(size_t(side) * size_t(side), 0);
    ASSERT_TRUE(png_image_write_to_file(&png, file.c_str(), 0, rows.data(), 0, nullptr));
}

void SmallJpeg(const fs::path& file, const fs::path&)
{
    ilInit();
    ILuint image = 0;
    ilGenImages(1, &image);
    ilBindImage(image);
    const std::vector<ILubyte> pixels(512 * 512 * 3, 100);
    ilTexImage(512, 512, 1, 3, IL_RGB, IL_UNSIGNED_BYTE, const_cast<ILubyte*>(pixels.data()));
    ASSERT_TRUE(ilSaveImage(file.c_str()));
    ilDeleteImages(1, &image);
}

struct Damage {
    const char* name;
    const char* file; // in the resource folder
    std::function<void(const fs::path& file, const fs::path& original)> write;
    int status;
    const char* said; // after "The <kind> file <path> " on the last line, or anywhere for status 0
    const char* lastLine = nullptr; // instead of `said`: on the last line, with the file's name
    const char* before = "";        // anywhere in what the program wrote
};

std::string Named(const testing::TestParamInfo<Damage>& info) { return info.param.name; }
void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

class DamagedFile : public testing::TestWithParam<Damage> {
protected:
    // A resource folder of links to the show's files, but for the damaged one.
    void SetUp() override
    {
        fs::remove_all(resources);
        for (const char* part : {"shaders", "textures", "textures/models", "models", "sounds"}) {
            fs::create_directories(resources / part);
            for (const auto& entry : fs::directory_iterator(fs::path(ShowResources()) / part))
                if (entry.is_regular_file())
                    fs::create_symlink(fs::canonical(entry.path()), resources / part / entry.path().filename());
        }
        fs::create_directories(output);
    }
    void TearDown() override
    {
        fs::remove_all(resources);
        fs::remove_all(output);
    }

    const fs::path resources = fs::temp_directory_path() / ("quenlo-damaged-" + std::to_string(getpid()));
    const fs::path output = fs::temp_directory_path() / ("quenlo-damaged-out-" + std::to_string(getpid()));
};

} // namespace

TEST_P(DamagedFile, IsRefusedNamingTheFileAndNothingIsLeftBehind)
{
    const Damage& damage = GetParam();
    const fs::path file = resources / damage.file;
    fs::remove(file);
    damage.write(file, fs::path(ShowResources()) / damage.file);

    const ProgramRun run = RunProgram({.args = {"--resourceFolder", resources.string(), "--record",
                                                (output / "show.mp4").string(), "--startTime", "20", "--endTime", "20.2"},
                                       .timeout = std::chrono::seconds(120),
                                       .errorsIntoOutput = true});
    EXPECT_EQ(run.status, damage.status) << run.out;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_FALSE(lines.empty());
    if (damage.status == 0) {
        EXPECT_NE(run.out.find(file.string() + damage.said), std::string::npos) << run.out;
        return;
    }
    const std::string last = lines.back();
    if (damage.lastLine) {
        EXPECT_NE(last.find(damage.lastLine), std::string::npos) << last;
        EXPECT_NE(last.find(file.filename().string()), std::string::npos) << last;
    } else {
        EXPECT_NE(last.find(" file " + file.string() + " " + damage.said), std::string::npos) << last;
    }
    EXPECT_NE(run.out.find(damage.before), std::string::npos) << run.out;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(output))
        left.push_back(entry.path().filename().string());
    EXPECT_TRUE(left.empty()) << left.front();
}

INSTANTIATE_TEST_SUITE_P(
    Content, DamagedFile,
    testing::Values(
        Damage{"HugeJpegHeader", "textures/sand.jpg", HugeJpeg, 1,
               "is 40000 × 40000 pixels, more than the engine takes (at most 16384 pixels a side"},
        Damage{"ImageThatIsNoImage", "textures/logo.png", [](const fs::path& f, const fs::path&) { Write(f, "<html>not here</html>"); }, 1,
               "is not a PNG or JPEG image"},
        Damage{"HugeHeightmap", "textures/heightmap4.png", [](const fs::path& f, const fs::path&) { WriteGrey(f, 4096); }, 1,
               "is 4096 × 4096 pixels, more than the 2048 × 2048 samples a terrain is built from"},
        Damage{"SkyFaceOfAnotherSize", "textures/skyb3.jpg", SmallJpeg, 1,
               "is 512 × 512 pixels, but the first face is 1024 × 1024; all six must be the same size"},
        Damage{"ModelTheImporterCrashesOn", "models/rock_small_a.ase",
               Edited(R"(\*MESH_NUMVERTEX [0-9]+)", "*MESH_NUMVERTEX -1"), 1, "is damaged (its importer failed on it)"},
        Damage{"ModelTheImporterAbortsOn", "models/duck.dae",
               Edited("<init_from>[^<]*</init_from>", "<init_from></init_from>"), 1,
               "is damaged (its importer failed on it)"},
        Damage{"IncludeThatIsANamedPipe", "shaders/waves.glsl",
               [](const fs::path& f, const fs::path&) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); }, 1, "is a named pipe, not a regular file"},
        Damage{"IncludeThatIsADevice", "shaders/noise.glsl", [](const fs::path& f, const fs::path&) { fs::create_symlink("/dev/zero", f); },
               1, "is a character device, not a regular file"},
        // A drawing program needs its fragment stage; a compile error names the file and line.
        Damage{"ProgramWithoutItsFragmentStage", "shaders/watershader.fs", [](const fs::path&, const fs::path&) {}, 1,
               "", "did not load (its fragment stage ", "Fragment shader file '"},
        Damage{"ProgramThatDoesNotCompile", "shaders/watershader.fs",
               Edited("void main\\(\\)", "void main() { this is no GLSL; }\nvoid unused()"), 1, "",
               "The program source watershader.fs does not compile (the lines above say where)", "watershader.fs line "},
        Damage{"SoundThatIsNoSound", "sounds/splash.wav", [](const fs::path& f, const fs::path&) { Write(f, "RIFF, but nothing more"); }, 1,
               "is not a sound the engine decodes (WAV, Ogg Vorbis or MP3)"},
        // A header and no sound: the show plays on, and says so.
        Damage{"TrackWithoutSound", "sounds/music2.mp3",
               [](const fs::path& f, const fs::path& original) {
                   Write(f, Read(original.parent_path() / "splash.wav").substr(0, 44));
               },
               0, " holds no sound: it plays as silence"}),
    Named);
