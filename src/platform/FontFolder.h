#pragma once
// Where font files come from: the directories fontconfig knows stand in for a system fonts folder,
// and three well-known font files that Linux systems lack map to installed look-alikes. The only
// module that talks to fontconfig.
#include <filesystem>
#include <string>
#include <vector>

// The font directories fontconfig knows, in its order: the configured folders and those below them.
std::vector<std::filesystem::path> FontDirectories();

// The fontconfig pattern ("Family:style") of the installed font that stands in for `fileName`, or ""
// when the name is not one of the substituted files.
std::string FontSubstitutePattern(const std::string& fileName);

// The file of the installed font that `pattern` names, or an empty path when fontconfig knows no
// font of that family (it would otherwise offer an unrelated fallback).
std::filesystem::path MatchFontFile(const std::string& pattern);

// The file to open for `fileName`: the first font directory holding a file of that name, else the
// installed substitute; an empty path when there is neither. Only a bare file name is looked up.
std::filesystem::path FindFontFile(const std::string& fileName);
