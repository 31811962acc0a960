#pragma once
// Screenshot names in the order the shots were taken: "screen-T.png" before "screen-T-2.png" (the
// counted names are longer), and earlier seconds first.
#include <string>

inline bool TakenBefore(const std::string& a, const std::string& b)
{
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}
