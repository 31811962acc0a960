// The show's content, a font or a configuration file with one file damaged: the program refuses it
// with status 1 and a last line that names the file, says what is wrong with it and what to do, and
// leaves no recording behind.
#include "Program.h"

#include <gtest/gtest.h>

#include <IL/il.h>
#include <png.h>
#include <turbojpeg.h>
#include <zlib.h>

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

// A small real PNG whose header then claims 40000 × 40000 pixels, its checksum made to match.
void HugePng(const fs::path& file, const fs::path& original)
{
    std::string png = Read(original);
    ASSERT_EQ(png.compare(12, 4, "IHDR"), 0);
    png.replace(16, 8, std::string("\x00\x00\x9C\x40\x00\x00\x9C\x40", 8));
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
    for (int i = 0; i < 4; ++i)
        png[size_t(29 + i)] = char((crc >> (24 - 8 * i)) & 0xFF);
    Write(file, png);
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

// A JPEG of ink: four channels, CMYK, as print work is saved.
void CmykJpeg(const fs::path& file, const fs::path&)
{
    const std::unique_ptr<void, int (*)(tjhandle)> encoder(tjInitCompress(), tjDestroy);
    const std::vector<unsigned char> ink(64 * 64 * 4, 40);
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(tjCompress2(encoder.get(), ink.data(), 64, 0, 64, TJPF_CMYK, &jpeg, &size, TJSAMP_444, 90, 0), 0);
    Write(file, std::string(reinterpret_cast<const char*>(jpeg), size));
    tjFree(jpeg);
}

// The installed font the show takes for its console, with a units-per-em of 16 in its header
// instead of 2048: every glyph comes out a hundred times its size.
void FontOfGiantGlyphs(const fs::path& file, const fs::path&)
{
    std::string font = Read(CommandOutput("fc-match -f '%{file}' 'DejaVu Sans Mono:bold'"));
    ASSERT_GT(font.size(), 12u);
    const auto word = [&font](size_t at, int bytes) {
        uint32_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value = value << 8 | static_cast<unsigned char>(font[at + size_t(i)]);
        return value;
    };
    for (uint32_t table = 0; table < word(4, 2); ++table)
        if (const size_t entry = 12 + 16 * size_t(table); font.compare(entry, 4, "head") == 0) {
            const size_t unitsPerEm = word(entry + 8, 4) + 18;
            ASSERT_EQ(word(unitsPerEm, 2), 2048u);
            font.replace(unitsPerEm, 2, std::string("\x00\x10", 2));
        }
    Write(file, font);
}

// Where the file comes from: the resource folder, the fonts fontconfig finds (a configuration of
// its own naming the folder the file is in) or the configuration file named by -c.
enum class Source { Content, Font, Configuration };

struct Damage {
    const char* name;
    const char* file; // in the resource folder
    std::function<void(const fs::path& file, const fs::path& original)> write;
    int status;
    const char* said; // after "The <kind> file <path> " on the last line, or anywhere for status 0
    const char* toDo; // after that on the last line: what to do
    const char* lastLine = nullptr; // instead of `said`: on the last line, with the file's name
    const char* before = "";        // anywhere in what the program wrote
    Source source = Source::Content;
};

std::string Named(const testing::TestParamInfo<Damage>& info) { return info.param.name; }
void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

class DamagedFile : public testing::TestWithParam<Damage> {
protected:
    // A resource folder of links to the show's files, but for the damaged one.
    void SetUp() override
    {
        fs::remove_all(resources);
        fs::create_directories(resources / "fonts");
        for (const char* part : {"shaders", "textures", "textures/models", "models", "sounds"}) {
            fs::create_directories(resources / part);
            for (const auto& entry : fs::directory_iterator(fs::path(ShowResources()) / part))
                if (entry.is_regular_file())
                    fs::create_symlink(fs::canonical(entry.path()), resources / part / entry.path().filename());
        }
        fs::create_symlink(fs::canonical(fs::path(ShowResources()) / "script.json"), resources / "script.json");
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

    ProgramOptions options{.args = {"--resourceFolder", resources.string(), "--record", (output / "show.mp4").string(),
                                    "--startTime", "20", "--endTime", "20.2"},
                           .timeout = std::chrono::seconds(120),
                           .errorsIntoOutput = true};
    if (damage.source == Source::Font) {
        const fs::path config = resources / "fonts.conf";
        Write(config, "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig><dir>" +
                          file.parent_path().string() + "</dir><cachedir>" + (resources / "font-cache").string() +
                          "</cachedir></fontconfig>\n");
        options.setEnvironment.emplace_back("FONTCONFIG_FILE", config.string());
    }
    if (damage.source == Source::Configuration) {
        options.args.insert(options.args.end(), {"-c", file.string()});
        options.errorsIntoOutput = false; // the errors end with the line that names the file, the help follows
    }
    const ProgramRun run = RunProgram(options);
    EXPECT_EQ(run.status, damage.status) << run.out;
    const std::string written = run.out + run.err;
    const std::vector<std::string> lines = Lines(options.errorsIntoOutput ? run.out : run.err);
    ASSERT_FALSE(lines.empty()) << written;
    if (damage.status == 0) {
        EXPECT_NE(written.find(file.string() + damage.said), std::string::npos) << written;
        return;
    }
    const std::string last = lines.back();
    size_t said = std::string::npos;
    if (damage.lastLine) {
        said = last.find(damage.lastLine);
        EXPECT_NE(last.find(file.filename().string()), std::string::npos) << last;
    } else {
        said = last.find(" file " + file.string() + " " + damage.said);
    }
    ASSERT_NE(said, std::string::npos) << last;
    EXPECT_NE(last.find(damage.toDo, said), std::string::npos) << last;
    EXPECT_NE(written.find(damage.before), std::string::npos) << written;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(output))
        left.push_back(entry.path().filename().string());
    EXPECT_TRUE(left.empty()) << left.front();
}

// What the build's content is mended with, and what a program source is.
constexpr const char* Replace = ": replace it with an intact copy (the build writes the generated images, models and "
                                "sounds anew with cmake --build build --target regenerate-assets).";
constexpr const char* MendProgram = ": mend it, or put back the shaders folder the engine came with.";
constexpr const char* ReadableConfiguration =
    "; name a readable file of key = value lines with -c, or leave -c out to read quenlo.cfg";

INSTANTIATE_TEST_SUITE_P(
    Content, DamagedFile,
    testing::Values(
        Damage{"HugeJpegHeader", "textures/sand.jpg", HugeJpeg, 1,
               "is 40000 × 40000 pixels, more than the engine takes (at most 16384 pixels a side", Replace},
        Damage{"HugePngHeader", "textures/logo.png", HugePng, 1,
               "is 40000 × 40000 pixels, more than the engine takes (at most 16384 pixels a side", Replace},
        Damage{"ImageThatIsNoImage", "textures/logo.png", [](const fs::path& f, const fs::path&) { Write(f, "<html>not here</html>"); }, 1,
               "is not a PNG or JPEG image", Replace},
        Damage{"ImageOfInk", "textures/sand.jpg", CmykJpeg, 1,
               "has CMYK colours, a colour space the engine does not read", ": save it as an RGB or greyscale JPEG or PNG."},
        Damage{"HugeHeightmap", "textures/heightmap4.png", [](const fs::path& f, const fs::path&) { WriteGrey(f, 4096); }, 1,
               "is 4096 × 4096 pixels, more than the 2048 × 2048 samples a terrain is built from", Replace},
        Damage{"SkyFaceOfAnotherSize", "textures/skyb3.jpg", SmallJpeg, 1,
               "is 512 × 512 pixels, but the first face is 1024 × 1024; all six must be the same size", Replace},
        Damage{"ModelTheImporterCrashesOn", "models/rock_small_a.ase",
               Edited(R"(\*MESH_NUMVERTEX [0-9]+)", "*MESH_NUMVERTEX -1"), 1, "is damaged (its importer failed on it)", Replace},
        Damage{"ModelTheImporterAbortsOn", "models/duck.dae",
               Edited("<init_from>[^<]*</init_from>", "<init_from></init_from>"), 1,
               "is damaged (its importer failed on it)", Replace},
        Damage{"IncludeThatIsANamedPipe", "shaders/waves.glsl",
               [](const fs::path& f, const fs::path&) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); }, 1,
               "is a named pipe, not a regular file", MendProgram},
        Damage{"IncludeThatIsADevice", "shaders/noise.glsl", [](const fs::path& f, const fs::path&) { fs::create_symlink("/dev/zero", f); },
               1, "is a character device, not a regular file", MendProgram},
        // A missing include is the including file's fault: that file is named, with the line.
        Damage{"IncludeThatIsMissing", "shaders/watershader.fs",
               Edited("void main\\(\\)", "#include \"nowhere.glsl\"\nvoid main()"), 1,
               "includes \"nowhere.glsl\" at line ", ", which is not in its folder: mend it, or put back the shaders "
               "folder the engine came with."},
        Damage{"IncludeOutsideTheFolder", "shaders/watershader.fs",
               Edited("void main\\(\\)", "#include \"../textures/sand.jpg\"\nvoid main()"), 1,
               "includes \"../textures/sand.jpg\" at line ",
               ", but an include names a file of its own folder, without a path: mend it, or put back the shaders "
               "folder the engine came with."},
        // A drawing program needs its fragment stage; a compile error names the file and line.
        Damage{"ProgramWithoutItsFragmentStage", "shaders/watershader.fs", [](const fs::path&, const fs::path&) {}, 1,
               "", "; put back the shaders folder the engine came with.", "did not load (its fragment stage ",
               "Fragment shader file '"},
        Damage{"ProgramThatDoesNotCompile", "shaders/watershader.fs",
               Edited("void main\\(\\)", "void main() { this is no GLSL; }\nvoid unused()"), 1, "", MendProgram,
               "The program source watershader.fs does not compile (the lines above say where)", "watershader.fs line "},
        // The script: the first mistake, with its line.
        Damage{"ScriptWithAnUnknownItem", "script.json",
               Edited(R"("kind": "ramp", "drives": "sunSet")", R"("kind": "rmap", "drives": "sunSet")"), 1,
               "has a mistake at line 25: unknown kind \"rmap\"", ": mend it, or put back the script the engine came with."},
        Damage{"ScriptThatIsANamedPipe", "script.json",
               [](const fs::path& f, const fs::path&) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); }, 1,
               "is a named pipe, not a regular file", ": put back the script the engine came with."},
        Damage{"SoundThatIsNoSound", "sounds/splash.wav", [](const fs::path& f, const fs::path&) { Write(f, "RIFF, but nothing more"); }, 1,
               "is not a sound the engine decodes (WAV, Ogg Vorbis or MP3)", Replace},
        // A header and no sound: the show plays on, and says so.
        Damage{"TrackWithoutSound", "sounds/music2.mp3",
               [](const fs::path& f, const fs::path& original) {
                   Write(f, Read(original.parent_path() / "splash.wav").substr(0, 44));
               },
               0, " holds no sound: it plays as silence", ""},
        // The console's font as fontconfig finds it: the file is named, not the font's family.
        Damage{"FontOfGiantGlyphs", "fonts/consolab.ttf", FontOfGiantGlyphs, 1, "is damaged (the glyph of '",
               ": install the font again (scripts/setup installs fonts-dejavu-core", nullptr, "", Source::Font},
        Damage{"FontThatIsNoFont", "fonts/consolab.ttf", [](const fs::path& f, const fs::path&) { Write(f, "not a font"); }, 1,
               "is damaged or no font FreeType reads (", ": install the font again", nullptr, "", Source::Font},
        // A configuration named by -c that cannot be one is refused before a window opens.
        Damage{"ConfigurationThatIsAFolder", "damaged.cfg", [](const fs::path& f, const fs::path&) { fs::create_directory(f); }, 1,
               "", ReadableConfiguration, "' (-c/--config): it is a folder, not a file", "", Source::Configuration},
        Damage{"ConfigurationThatIsANamedPipe", "damaged.cfg",
               [](const fs::path& f, const fs::path&) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); }, 1, "",
               ReadableConfiguration, "' (-c/--config): it is a named pipe, not a regular file", "", Source::Configuration},
        Damage{"ConfigurationOfBinaryJunk", "damaged.cfg",
               [](const fs::path& f, const fs::path&) {
                   std::string junk;
                   for (unsigned i = 0; i < 4096; ++i)
                       junk += char((i * 2654435761u) >> 24);
                   Write(f, junk);
               },
               1, "", ": mend or remove that line", ", line 1 (", "", Source::Configuration},
        Damage{"ConfigurationOfAHugeValue", "damaged.cfg",
               [](const fs::path& f, const fs::path&) { Write(f, "winY = 600\nwinX = " + std::string(1 << 20, '9') + "\n"); },
               1, "", ": mend or remove that line", ", line 2 (winX)",
               "the argument ('9999999999999999999999999999999999999999...') for option 'winX' is invalid",
               Source::Configuration},
        Damage{"ConfigurationThatIsTooLarge", "damaged.cfg",
               [](const fs::path& f, const fs::path&) { Write(f, std::string(17 << 20, '#')); }, 1, "",
               ReadableConfiguration, "' (-c/--config): it is 17.8 MB, more than the 16.8 MB such a file may hold", "",
               Source::Configuration}),
    Named);
