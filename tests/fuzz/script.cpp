// The show's script through its reader: any text is read or refused at one of its lines, and
// nothing else happens.
#include "ScriptFile.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        ParseScript(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const ScriptFault&) {
    }
    return 0;
}
