/*
 * Builds the texture jobs that main merges with the other families, then lists, filters or runs.
 * Building the list renders nothing: the work waits in the lambdas until a worker thread calls
 * them with the Context holding the output folders. Workers claim jobs in list order but may run
 * several at once, so no job can rely on another's files.
 */
#include "AssetGen.h"
#include "Logo.h"
#include "Sky.h"
#include "TextureMaps.h"

#include <string>

namespace assetgen {

std::vector<Job> TextureJobs()
{
    std::vector<Job> jobs;
    // The heavy jobs first, so that the two workers finish together.
    jobs.push_back({"textures/sand", [](const Context& context) {
                        const MaterialMaps maps = MakeSand(1024);
                        WriteImage(context.resources / "textures" / "sand.jpg", maps.diffuse);
                        WriteImage(context.resources / "textures" / "sand_specular.jpg", maps.specular);
                    }});
    jobs.push_back({"textures/stone", [](const Context& context) {
                        const MaterialMaps maps = MakeStone(1024);
                        WriteImage(context.resources / "textures" / "stone.jpg", maps.diffuse);
                        WriteImage(context.resources / "textures" / "stone_spec.jpg", maps.specular);
                    }});
    // The lambda runs after this loop has ended, so it captures face by value. Face 0 becomes job
    // textures/sky1 and file skyb1.jpg.
    for (int face = 0; face < 6; ++face)
        jobs.push_back({"textures/sky" + std::to_string(face + 1), [face](const Context& context) {
                            WriteImage(context.resources / "textures" / ("skyb" + std::to_string(face + 1) + ".jpg"),
                                       MakeSkyFace(face, 1024));
                        }});
    // The name shares its prefix with the faces, so --only textures/sky selects this too. Without
    // --preview, main points context.preview at the resource folder.
    jobs.push_back({"textures/sky-preview", [](const Context& context) {
                        WriteImage(context.preview / "sky-preview.png", MakeSkyPanorama(1024, 512));
                    }});
    jobs.push_back({"textures/brickwall", [](const Context& context) {
                        WriteImage(context.resources / "textures" / "brickwall.jpg", MakeBrickWall(512));
                    }});
    jobs.push_back({"textures/logo", [](const Context& context) {
                        WriteImage(context.resources / "textures" / "logo.png", MakeLogo());
                    }});
    // One job writes both sprites, so --only cannot remake just one.
    jobs.push_back({"textures/sprites", [](const Context& context) {
                        WriteImage(context.resources / "textures" / "hole.png", MakeEmberPuff(256));
                        WriteImage(context.resources / "textures" / "bubble.png", MakeBubble(128));
                    }});
    return jobs;
}

} // namespace assetgen
