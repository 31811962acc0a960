#include "platform/FontFolder.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(FontFolder, TheShowsFontFilesResolveToInstalledSubstitutes)
{
    const struct {
        const char* fileName;
        const char* family;
    } cases[] = {
        {"consolab.ttf", "DejaVuSansMono-Bold"},
        {"courbd.ttf", "LiberationMono-Bold"},
        {"impact.ttf", "DejaVuSans"},
        {"IMPACT.TTF", "DejaVuSans"}, // the system they come from ignores case
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileName);
        const std::filesystem::path file = FindFontFile(c.fileName);
        EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
        EXPECT_TRUE(file.stem().string().starts_with(c.family)) << file;
    }
}

TEST(FontFolder, AFileIsLookedUpByItsBareNameInTheFontDirectories)
{
    const auto folders = FontDirectories();
    ASSERT_FALSE(folders.empty());

    const std::filesystem::path file = FindFontFile("DejaVuSans.ttf");
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.filename(), "DejaVuSans.ttf");
    EXPECT_NE(std::find(folders.begin(), folders.end(), file.parent_path()), folders.end()) << file;

    // A path is not a file name, even where it would lead to a font from one of the directories.
    for (const char* name : {"no-such-font.ttf", "dejavu/DejaVuSans.ttf", "../truetype/dejavu/DejaVuSans.ttf",
                             "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "", ".."})
        EXPECT_TRUE(FindFontFile(name).empty()) << name;
}

TEST(FontFolder, ASubstituteMustBeOfTheFamilyAskedFor)
{
    // fontconfig always offers some fallback; an unrelated font is not a substitute.
    EXPECT_TRUE(MatchFontFile("No Such Family:bold").empty());
    EXPECT_FALSE(MatchFontFile("Liberation Mono:bold").empty());
}
