// Image files through the loader textures and cube maps read them with.
#include "FuzzInput.h"

#include "core/Exception.h"
#include "core/FSUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::filesystem::path file = WriteInput("image", data, size);
    int format = 0, width = 0, height = 0;
    try {
        const auto pixels = UtilLoadImage(file.string(), format, width, height);
        // Every pixel the loader hands over must be there to read.
        const size_t channels = format == 0x1909 ? 1 : format == 0x1907 ? 3 : 4;
        volatile unsigned char last = pixels[size_t(width) * size_t(height) * channels - 1];
        (void)last;
    } catch (const quenlo::Error&) {
    }
    return 0;
}
