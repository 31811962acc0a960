// Configuration files through the option reader with the show's options, as `-c FILE` names them.
#include "FuzzInput.h"
#include "ShowOptions.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string file = WriteInput("quenlo.cfg", data, size).string();
    const char* args[] = {"fuzz", "-c", file.c_str()};
    static const OptionSet options = ShowOptions();
    boost::program_options::variables_map map;
    std::ostringstream out, err;
    ReadOptions(map, 3, args, out, err, options);
    return 0;
}
