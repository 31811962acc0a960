/*
 * Puts DevIL into one fixed loading state and turns its numeric error codes into text for
 * messages. DevIL needs ilInit before any other of its calls.
 */
#include "FSUtils.h"

#include <IL/il.h>

#include <boost/format.hpp>

void InitializeImageLibrary()
{
    ilInit();
    // The origin and type functions only choose a target; DevIL converts images to it while the
    // matching state is enabled.
    ilEnable(IL_ORIGIN_SET);
    ilOriginFunc(IL_ORIGIN_LOWER_LEFT);
    ilEnable(IL_TYPE_SET);
    ilTypeFunc(IL_UNSIGNED_BYTE);
}

std::string ImageErrorText(unsigned error)
{
    switch (error) {
    case IL_FILE_ALREADY_EXISTS: return "the file already exists";
    case IL_COULD_NOT_OPEN_FILE: return "the file could not be opened";
    case IL_INVALID_EXTENSION: return "the file name has no known image extension";
    case IL_OUT_OF_MEMORY: return "out of memory";
    case IL_ILLEGAL_FILE_VALUE:
    case IL_INVALID_FILE_HEADER: return "the file is not a valid image";
    case IL_FORMAT_NOT_SUPPORTED:
    case IL_INVALID_ENUM: return "the image format is not supported";
    default: return (boost::format("image library error 0x%04X") % error).str();
    }
}
