// Font files: opened, sized and rasterised into a glyph atlas, as a font is before its upload.
#include "FuzzInput.h"

#include "core/Exception.h"
#include "text/QuenloText.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Font::InitializeLoader();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::filesystem::path file = WriteInput("font.ttf", data, size);
    // The size comes from the input too, within what the show asks for and a little beyond.
    const int pixelSize = size > 0 ? 6 + data[size - 1] % 90 : 14;
    try {
        const GlyphAtlas atlas = RasterizeFontFile(file.string(), pixelSize, 16384, GlyphOversampling(pixelSize));
        if (atlas.coverage.size() != size_t(atlas.width) * size_t(atlas.height))
            __builtin_trap();
        // The rows above the glyphs are the padding their quads reach into: empty.
        const size_t padding = size_t(atlas.oversample - 1) * size_t(atlas.width);
        for (size_t i = 0; i < padding && i < atlas.coverage.size(); ++i)
            if (atlas.coverage[i] != 0)
                __builtin_trap();
    } catch (const quenlo::Error&) {
    }
    return 0;
}
