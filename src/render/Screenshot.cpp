/*
 * Turns the bound framebuffer's viewport into a PNG: SaveScreenshot pairs a fresh name with
 * SaveFrame and turns its false into an exception, and TakeScreenshot logs a quenlo::Error rather
 * than passing it on.
 */
#include "render/Screenshot.h"

#include "core/Exception.h"
#include "core/Log.h"
#include "gpu/QuenloTexture.h"
#include "core/ImageCodec.h"

#include <GL/glew.h>

#include <ctime>
#include <filesystem>
#include <vector>

std::string ScreenshotName(std::time_t when)
{
    char stamp[64];
    std::strftime(stamp, sizeof(stamp), "screen-%Y%m%d%H%M%S", std::localtime(&when));
    for (int count = 1;; ++count) {
        const std::string name = std::string(stamp) + (count > 1 ? "-" + std::to_string(count) : "") + ".png";
        std::error_code unreadable;
        // With an error code, exists() answers false instead of throwing when it fails, so a
        // failed check also ends the search.
        if (!std::filesystem::exists(name, unreadable))
            return name;
    }
}

bool SaveFrame(const std::string& path, std::string& problem)
{
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const int width = viewport[2], height = viewport[3];
    // There is no room for row padding: at GL's default alignment of 4, a row of 1366 pixels would
    // take 4100 bytes, not 4098.
    std::vector<unsigned char> pixels(size_t(width) * size_t(height) * 3);
    {
        const TightlyPackedRows packedRows(GL_PACK_ALIGNMENT);
        glReadPixels(viewport[0], viewport[1], width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    }
    return WritePng(path, width, height, 3, pixels.data(), problem);
}

std::string SaveScreenshot()
{
    const std::string name = ScreenshotName(std::time(nullptr));
    if (std::string problem; !SaveFrame(name, problem))
        QUENLO_THROW(boost::format("Could not save screenshot %1%: %2%") % name % problem);
    return name;
}

void TakeScreenshot()
{
    try {
        LogInfo(boost::format("Screenshot saved as %s in game dir!") % SaveScreenshot());
    } catch (const quenlo::Error& e) {
        LogError(e.what());
    }
}
