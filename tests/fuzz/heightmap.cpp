// Heightmaps: an image file made into the island's terrain.
#include "FuzzInput.h"

#include "core/Exception.h"
#include "core/ResourceFolder.h"
#include "terrain/Terrain.h"


// Sets up a resource folder once, then overwrites one file in it with each input and loads that as
// terrain.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // WriteInput makes no folders, so its write under textures would fail without this.
    std::filesystem::create_directories(FuzzFolder() / "textures");
    SetResourceFolder(FuzzFolder());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    WriteInput("textures/heightmap.png", data, size);
    try {
        std::string problem;
        // A false result or a quenlo::Error is an accepted outcome; a height is read only from
        // loaded terrain.
        if (const auto terrain = Terrain::LoadFromFile("heightmap.png", 15.0f, 1000.0f, 200.0f, &problem))
            terrain->heightAt(0.0f, 0.0f);
    } catch (const quenlo::Error&) {
    }
    return 0;
}
