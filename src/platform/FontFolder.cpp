/*
 * Resolves a font file name to a path in two stages: a search for that exact name in the
 * fontconfig directories, then, for a few known names, a fontconfig match of a substitute pattern.
 * FindFontFile drives both stages, and a miss in either ends in an empty path. The matched font's
 * family is compared with the requested one before its file is accepted.
 */
#include "platform/FontFolder.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace {

struct Substitute {
    // In lower case, because FontSubstitutePattern lowers only the requested name before
    // comparing.
    const char* fileName;
    const char* pattern;
};

// Well-known font files that come with another operating system, and what replaces them here.
constexpr Substitute Substitutes[] = {
    {"consolab.ttf", "DejaVu Sans Mono:bold"},
    {"courbd.ttf", "Liberation Mono:bold"},
    {"impact.ttf", "DejaVu Sans:bold:condensed"},
};

std::string Lowered(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for the negative values a
    // plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

using PatternHandle = std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)>;

// A font can list several family names, so each is tried until the index runs out.
bool HasFamily(FcPattern* font, const std::string& family)
{
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i)
        if (Lowered(reinterpret_cast<const char*>(name)) == Lowered(family))
            return true;
    return false;
}

// A name that stays inside the folder it is looked up in.
bool IsBareFileName(const std::string& fileName)
{
    // "fonts/impact.ttf" differs from its file name part and is refused; "." and ".." equal
    // theirs, hence the separate tests.
    const std::filesystem::path path(fileName);
    return !fileName.empty() && path.filename() == path && fileName != "." && fileName != "..";
}

} // namespace

std::vector<std::filesystem::path> FontDirectories()
{
    std::vector<std::filesystem::path> folders;
    FcStrList* list = FcConfigGetFontDirs(nullptr);
    if (!list)
        return folders;
    // The strings belong to fontconfig, so each is copied into a path before the list is released.
    while (FcChar8* folder = FcStrListNext(list))
        folders.emplace_back(reinterpret_cast<const char*>(folder));
    FcStrListDone(list);
    return folders;
}

std::string FontSubstitutePattern(const std::string& fileName)
{
    const std::string key = Lowered(fileName);
    for (const Substitute& substitute : Substitutes)
        if (key == substitute.fileName)
            return substitute.pattern;
    return "";
}

std::filesystem::path MatchFontFile(const std::string& pattern)
{
    PatternHandle wanted(FcNameParse(reinterpret_cast<const FcChar8*>(pattern.c_str())), FcPatternDestroy);
    if (!wanted)
        return {};
    // FcFontMatch expects both substitutions to have been applied to the pattern first.
    FcConfigSubstitute(nullptr, wanted.get(), FcMatchPattern);
    FcDefaultSubstitute(wanted.get());
    FcResult result = FcResultNoMatch;
    PatternHandle match(FcFontMatch(nullptr, wanted.get(), &result), FcPatternDestroy);
    FcChar8* file = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch)
        return {};
    // "DejaVu Sans Mono:bold" is cut at index 16 to "DejaVu Sans Mono"; without a colon the whole
    // pattern is the family.
    if (!HasFamily(match.get(), pattern.substr(0, pattern.find(':'))))
        return {};
    std::error_code error;
    const std::filesystem::path path(reinterpret_cast<const char*>(file));
    return std::filesystem::is_regular_file(path, error) ? path : std::filesystem::path();
}

std::filesystem::path FindFontFile(const std::string& fileName)
{
    if (!IsBareFileName(fileName))
        return {};
    // With an error code, a folder that cannot be read counts as a miss instead of throwing.
    std::error_code error;
    for (const std::filesystem::path& folder : FontDirectories())
        if (std::filesystem::is_regular_file(folder / fileName, error))
            return folder / fileName;
    const std::string pattern = FontSubstitutePattern(fileName);
    return pattern.empty() ? std::filesystem::path() : MatchFontFile(pattern);
}
