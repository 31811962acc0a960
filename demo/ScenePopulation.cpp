// The island's population: terrain and water, trees on a quasi-random pattern, scattered rocks and
// sea-floor plants, a ring of stone figures, the duck, the particle systems, cameras and the sun.
// Every random placement seeds its own generator, so the same resources give the same scene.
#include "ShowScene.h"

#include "ScenePopulation.h"

#include "core/Exception.h"
#include "core/ImageCodec.h"
#include "core/Log.h"
#include "core/ResourceFolder.h"
#include "drawables/QuenloModelLoader.h"
#include "gpu/MeshDetail.h"
#include "render/QuenloRenderer.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <tuple>

namespace {

// Multiplied out in double and rounded once, so this is the float nearest to the full turn.
constexpr float TwoPi = float(2.0 * 3.141592653589793);

// The model with coarser levels of each of its meshes, for drawing it from afar.
std::shared_ptr<MeshDrawable> WithCoarserLevels(std::shared_ptr<MeshDrawable> model)
{
    // The meshes are replaced inside the model that came in, and the same pointer goes back, so
    // other holders of the model see the coarser levels too. The templates go through this before
    // they are copied.
    for (unsigned i = 0; i < model->meshCount; ++i)
        model->meshes[i] = WithCoarserLevels(model->meshes[i]);
    return model;
}

// The seed list of a particle system: one record per particle.
Particle Record(const glm::vec3& position, float scale, int32_t type, const glm::vec3& velocity, float lifetime)
{
    // The 0 after the position is the one field the callers have no say in; the rest goes through
    // as given.
    return {position, 0.0f, scale, type, velocity, lifetime};
}

// The cast is unchecked: it relies on the clone of a MeshDrawable being a MeshDrawable itself.
std::shared_ptr<MeshDrawable> Copy(const std::shared_ptr<MeshDrawable>& model)
{
    return std::static_pointer_cast<MeshDrawable>(model->clone());
}

// Writes the scale and the translation column and leaves the other three columns alone, so a turn
// already in the template's transform carries over to the copy. Callers add their own turns
// afterwards.
void Place(MeshDrawable& copy, const glm::vec3& at, float scale)
{
    copy.scale = glm::vec3(scale);
    copy.transform[3] = glm::vec4(at, 1.0f);
}

} // namespace

RandomSource::RandomSource(int seed) : engine(seed) {}

float RandomSource::next() { return unit(engine); }

float Halton(unsigned n, unsigned base)
{
    // Takes the digits of n from the lowest up and gives them the weights 1/base, 1/base², and so
    // on. For n = 6 in base 2 the digits come as 0, 1, 1, which gives 0 + 0.25 + 0.125 = 0.375.
    // The base must be at least 2: with 1, n would never shrink and the loop would not end.
    float r = 0.0f, f = 1.0f / float(base);
    for (; n > 0; n /= base) {
        r += float(n % base) * f;
        f /= float(base);
    }
    return r;
}

// The order matters: the ground needs the material from loadTextures, placing models and seeding
// bubbles ask the terrain for heights, and makeParticles uses textures loaded in the first phase.
// endPhase is called without a check, so it must hold a function; the cameras count towards the
// phase named "particles".
ShowScene::ShowScene(const ShowPrograms& programs, const Renderer& renderer,
                     const std::function<void(const char*)>& endPhase)
{
    const auto ground = loadTextures(renderer);
    endPhase("textures and sky");
    loadGround(ground);
    endPhase("terrain and water");
    placeModels();
    endPhase("models and trees");
    makeCameras();
    makeParticles(programs);
    endPhase("particles");
}

// The skybox and three textures stay in the scene, while the ground's material is handed back for
// loadGround to put on the terrain.
std::shared_ptr<Material> ShowScene::loadTextures(const Renderer& renderer)
{
    skybox = std::make_shared<Skybox>("skyb.jpg");
    logoTexture = Texture::LoadFromFile("logo.png");
    brickTexture = Texture::LoadFromFile("brickwall.jpg");
    holeTexture = Texture::LoadFromFile("hole.png");

    auto ground = std::make_shared<Material>();
    ground->diffuseMap2 = Texture::LoadWithAlpha("stone.jpg", "stone_spec.jpg");
    ground->diffuseMap = Texture::LoadWithAlpha("sand.jpg", "sand_specular.jpg");
    if (renderer.softwareRasterizer) {
        // The ground reads its maps 8 times a pixel, most of the frame there; these maps are smooth
        // enough that the nearest mip level shows no seam where the level changes.
        UseNearestMipLevel(*ground->diffuseMap);
        UseNearestMipLevel(*ground->diffuseMap2);
    }
    return ground;
}

void ShowScene::loadGround(const std::shared_ptr<Material>& ground)
{
    std::string problem;
    // A null terrain ends the construction here, with the loader's reason in the message, so the
    // later steps use the terrain without checking it.
    terrain = Terrain::LoadFromFile("heightmap4.png", 15.0f, 1000.0f, 200.0f, &problem);
    if (!terrain)
        QUENLO_THROW_ADVISED("Could not build the island from the heightmap 'heightmap4.png': the file " + problem,
                             quenlo::FileAdvice(ResourceFolder() / "textures" / "heightmap4.png", "heightmap", problem,
                                                ImageFix(problem)));
    terrainDrawable = std::make_shared<MeshDrawable>(terrain->getTerrainMesh(), ground);
    // The boxes are stored in world space with the transform the terrain has now. If the terrain
    // were moved later, they would have to be built again.
    for (const MeshChunk& chunk : terrain->getTerrainMesh()->chunks)
        groundBoxes.push_back(Transformed(chunk.bounds, terrainDrawable->transform));
    waterDrawable = std::make_shared<MeshDrawable>(terrain->getWaterMesh());
}

void ShowScene::placeModels()
{
    duck = ModelLoader::LoadBasicModel("duck.dae");
    duckBoundsDrawable = std::make_shared<BoundingBoxDrawable>(duck);
    rotateInPlace(*duck, 60.0f);
    // The duck moves during the show, so it goes into the list of moving casters; shadowWorld goes
    // through both lists.
    movingCasters.push_back(duck);

    // The fronds and the plants are alpha-tested, in the scene and the shadow pass alike.
    const auto palmA = ModelLoader::LoadBasicModel("adipalme.DAE", AlphaUse::Cutout);
    const auto palmB = ModelLoader::LoadBasicModel("palme.DAE", AlphaUse::Cutout);
    LogInfo(boost::format("Positioned %i trees") % plantTrees(0.0f, 0.0f, 7000.0f, 7000.0f, palmA, palmB));

    const auto rockA = WithCoarserLevels(ModelLoader::LoadBasicModel("rock_small_a.ase"));
    const auto rockB = WithCoarserLevels(ModelLoader::LoadBasicModel("rock_small_b.ase"));
    // The first number counts attempts, not rocks: a spot outside the height band, here 180 to
    // 220, places nothing. The sizes run from 0.02 to 0.11 (the minimum plus a range of 0.09), and
    // the -10 sinks the rock into the ground. Each call has its own seed, so changing one leaves
    // the spots of the others as they are.
    int placed = scatterModels(600, 0, 0, 7000, 7000, 180, 220, 0.02f, 0.09f, -10, rocks, true, 1, rockA);
    placed += scatterModels(200, 0, 0, 7000, 7000, 230, 400, 0.02f, 0.05f, -10, rocks, true, 6, rockA);
    placed += scatterModels(600, 0, 0, 7000, 7000, 190, 240, 0.02f, 0.09f, -10, rocks, true, 5, rockB);
    LogInfo(boost::format("Positioned %i rocks") % placed);
    // The template itself stays unplaced: at its own size and the origin it would be a boulder of
    // the island's width over the volcano's crater.

    const auto figure = WithCoarserLevels(ModelLoader::LoadBasicModel("moai_2.ase"));
    // The turn and the scale are set on the template, and the ring's copies inherit them:
    // placeRing overwrites just the translation column and adds its own turn. The template itself
    // joins no list.
    figure->transform = rotate(figure->transform, 90.0f, AxisY);
    figure->scale = glm::vec3(0.5f);
    placeRing(0.0f, -2500.0f, 1200.0f, 300.0f, 40.0f, models, figure);

    const auto leaningFigure = WithCoarserLevels(ModelLoader::LoadBasicModel("moai_1.ase"));
    leaningFigure->transform[3] = glm::vec4(-2500.0f, 370.0f, 1200.0f, 1.0f);
    leaningFigure->transform = rotate(rotate(leaningFigure->transform, 140.0f, AxisY), 30.0f, AxisZ);
    leaningFigure->scale = glm::vec3(1.3f);
    models.push_back(leaningFigure);

    const auto kelp = ModelLoader::LoadBasicModel("plant1.dae", AlphaUse::Cutout);
    const auto fan = ModelLoader::LoadBasicModel("plant2.dae", AlphaUse::Cutout);
    // Centre 300 and size 1000 put x and z between -200 and 800. The kelp's scale runs from 40 to
    // 80, the fan's from 30 to 60, and neither is tilted, so the plants stand upright.
    int plants = scatterModels(40, 300, 300, 1000, 1000, 0, 150, 40, 40, 0, showcaseModels, false, 10, kelp);
    plants += scatterModels(40, 300, 300, 1000, 1000, 0, 150, 30, 30, 0, showcaseModels, false, 44, fan);
    LogInfo(boost::format("Positioned %i plants") % plants);
}

BoundingBox ShowScene::shadowWorld() const
{
    // Built afresh on each call from the current transforms, so the duck counts where it is now.
    // The ground's boxes are in world space already; a caster's local box is taken there with its
    // scale folded into the transform.
    BoundingBox world;
    const auto add = [&world](const BoundingBox& box) {
        // An empty box has no corners worth including; taking them in could stretch the world for
        // a drawable that has no extent.
        if (box.empty())
            return;
        world.include(box.min);
        world.include(box.max);
    };
    for (const BoundingBox& box : groundBoxes)
        add(box);
    for (const DrawableList* list : {&shadowCasters, &movingCasters})
        for (const auto& drawable : *list)
            if (const auto* mesh = dynamic_cast<const MeshDrawable*>(drawable.get()))
                add(Transformed(mesh->localBounds(), scaleColumns(mesh->transform, mesh->scale)));
    return world;
}

void ShowScene::makeCameras()
{
    freeFlyCamera = std::make_shared<Camera>();
    freeFlyCamera->transform[3] = glm::vec4(-40.0f, 370.0f, -600.0f, 1.0f);
    const float pitchChange = PitchChange(freeFlyCamera->pitch, -20.0f);
    // The pitch is kept as a number beside the matrix, so the same change goes into both: here
    // into the number and, after the turn about the vertical, into the matrix. Changing one alone
    // would make them disagree.
    freeFlyCamera->pitch += pitchChange;
    rotateInPlace(*freeFlyCamera, 170.0f);
    freeFlyCamera->transform = rotate(freeFlyCamera->transform, pitchChange, AxisX);
    cinematicCamera = std::make_shared<Camera>();

    shadowFrustum = std::make_shared<Frustum>();
    cinematicFrustumDrawable = std::make_shared<FrustumDrawable>(std::make_shared<Frustum>());
    lightFrustumDrawable = std::make_shared<FrustumDrawable>(std::make_shared<Frustum>());

    // The last vector has length 1: its squares are about 0.3333, 0.0177 and 0.6490. Keep it
    // normalized when the sun is moved.
    light = std::make_shared<ParallelLightSource>(glm::vec3(0.1f), glm::vec3(1.0f), glm::vec3(1.0f),
                                                  glm::vec3(0.5773505568504333, -0.1329548954963684, 0.805598795413971));
}

void ShowScene::makeParticles(const ShowPrograms& programs)
{
    const auto bubbleTexture = Texture::LoadFromFile("bubble.png");
    // One list seeds both systems. The two fillers append to it, so it must be emptied in between,
    // or the splash would start with the bubble emitters as well.
    std::vector<Particle> seeds;
    createBubbleEmitters(seeds);
    bubbles = std::make_shared<ParticleSystem>(bubbleTexture, seeds, programs.bubbleShader);
    seeds.clear();
    createSplashParticles(seeds);
    splash = std::make_shared<ParticleSystem>(bubbleTexture, seeds, programs.splashShader);
    bubbles->waterHeight = splash->waterHeight = terrain->waterHeight;
    volcano = std::make_shared<ParticleSystem>(holeTexture, crater, programs.volcanoShader);

    // A single vertex at the origin: the sun is a billboard system of one.
    SharedArray<Struct3DVertex> point(new Struct3DVertex[1]{{0.0f, 0.0f, 0.0f}});
    sun = std::make_shared<BillboardSystem>(brickTexture, std::make_shared<ThreeDSimpleMesh>(point));
}

int ShowScene::scatterModels(int count, float centreX, float centreZ, float sizeX, float sizeZ, float minHeight,
                           float maxHeight, float scaleMin, float scaleRange, float heightOffset, DrawableList& list,
                           bool randomTilt, int seed, const std::shared_ptr<MeshDrawable>& model)
{
    // `count` is the number of attempts, and the return value says how many met the height band.
    // The generator is local, so calls do not disturb one another.
    RandomSource random(seed);
    int placed = 0;
    for (int attempt = 0; attempt < count; ++attempt) {
        // Five draws on every attempt, placed or not, so each attempt sees the same numbers.
        float u[5];
        for (float& value : u)
            value = random.next();
        // Maps a draw to the square around the centre: with u = 0.25, size 1000 and centre 300, x
        // is 250 + 300 - 500 = 50. The sum is done in double and rounded to float at the end.
        const float x = float(double(u[0]) * sizeX + centreX - sizeX / 2.0);
        const float z = float(double(u[1]) * sizeZ + centreZ - sizeZ / 2.0);
        const float h = terrain->heightAt(x, z);
        // Both limits are exclusive, and the negated form also drops a height that is not a
        // number.
        if (!(minHeight < h && h < maxHeight))
            continue;
        auto copy = Copy(model);
        Place(*copy, {x, h + heightOffset, z}, u[2] * scaleRange + scaleMin);
        copy->transform = rotate(copy->transform, u[3] * 360.0f, AxisY);
        if (randomTilt)
            copy->transform = rotate(copy->transform, u[4] * 360.0f, AxisX);
        // The same object goes into both lists, not a second copy. keepClearOf depends on this: it
        // finds the shadow caster of a removed rock or plant by its address.
        list.push_back(copy);
        shadowCasters.push_back(copy);
        ++placed;
    }
    return placed;
}

void ShowScene::placeRing(float startAngle, float centreX, float centreZ, float radius, float heightOffset,
                        DrawableList& list, const std::shared_ptr<MeshDrawable>& model)
{
    float a = startAngle;
    for (int i = 0; i < 10; ++i) {
        // A tenth of a full turn in radians (36 degrees), added before the first figure is placed.
        // The ten figures therefore stand at 36, 72 and so on to 360 degrees past the start angle,
        // which closes the ring without a double.
        a += 0.6283185482025146f;
        auto copy = Copy(model);
        const float x = std::cos(a) * radius + centreX, z = std::sin(a) * radius + centreZ;
        // The ground's height is taken as it comes, with no band to meet, so there are ten figures
        // wherever the ring lies.
        copy->transform[3] = glm::vec4(x, terrain->heightAt(x, z) + heightOffset, z, 1.0f);
        // The angle is in radians and rotate takes degrees. The turn follows the place on the
        // ring, so the figures keep the same bearing to its centre: the first, at 36 degrees, is
        // turned by -36.
        copy->transform = rotate(copy->transform, float(-a * 57.29577791868205), AxisY);
        list.push_back(copy);
        shadowCasters.push_back(copy);
    }
}

int ShowScene::plantTrees(float centreX, float centreZ, float sizeX, float sizeZ,
                        const std::shared_ptr<MeshDrawable>& modelA, const std::shared_ptr<MeshDrawable>& modelB)
{
    LogInfo("Planting some trees...");
    std::vector<glm::mat4> instancesA, instancesB;
    int planted = 0;
    for (unsigned i = 0; i < 2000; ++i) {
        // Different prime bases for x and z keep the two from falling into step. With size 7000
        // and centre 0, i = 1 gives x = 0.2 · 7000 - 3500 = -2100 and z = 7000 / 3 - 3500, about
        // -1167; i = 0 is the corner at -3500, -3500.
        const float x = Halton(i, 5) * sizeX + centreX - sizeX / 2.0f;
        const float z = Halton(i, 3) * sizeZ + centreZ - sizeZ / 2.0f;
        if (x < -1900.0f && z > 200.0f) // a stretch of coast kept free of trees
            continue;
        const float h = terrain->heightAt(x, z);
        // A tree needs ground more than 20 above the water, so fewer than the 2000 candidates are
        // planted.
        if (!(h > terrain->waterHeight + 20.0f))
            continue;
        const float turn = Halton(i, 11) * 360.0f;
        // In base 2 the lowest digit decides the half, so even i take the first palm and odd i the
        // second: i = 6 gives 0.375, i = 3 gives 0.75.
        const bool first = Halton(i, 2) < 0.5f;
        // Base 5 again, the sequence that gave x, so the size grows with x: from 2.5 up to 4 for
        // the first palm, from 0.8 up to 1.4 for the second.
        const float s = first ? 1.5f * Halton(i, 5) + 2.5f : 0.6f * Halton(i, 5) + 0.8f;
        auto copy = Copy(first ? modelA : modelB);
        Place(*copy, {x, h - 5.0f, z}, s);
        copy->transform = rotate(copy->transform, turn, AxisY);
        (first ? treesA : treesB).push_back(copy);

        // The placement of the copy above as one matrix, with the scale folded in because an
        // instance has no scale field beside it. The turn, the size and the 5 sunk into the ground
        // must stay equal in both, or the batches and the single trees would stand differently.
        glm::mat4 instance = scaleColumns(rotate(glm::mat4(1.0f), turn, AxisY), glm::vec3(s));
        instance[3] = glm::vec4(x, h - 5.0f, z, 1.0f);
        (first ? instancesA : instancesB).push_back(instance);
        ++planted;
    }

    // Each batch holds the same kind of part of both palms, which keep trunk and fronds in opposite
    // order. A palm without that part adds nothing to the batch.
    auto batch = [&](unsigned partA, unsigned partB) {
        // The three lists run in parallel: entry i of each belongs to the same palm, so a palm
        // without the part has to be left out of all three.
        std::vector<std::shared_ptr<TexturedMesh>> meshes;
        std::vector<std::shared_ptr<Material>> materials;
        std::vector<std::vector<glm::mat4>> instances;
        for (const auto& [model, part, placements] :
             {std::tuple{modelA, partA, &instancesA}, std::tuple{modelB, partB, &instancesB}}) {
            if (part >= model->meshCount)
                continue;
            meshes.push_back(model->meshes[part]);
            materials.push_back(model->materials[part]);
            instances.push_back(*placements);
        }
        return PretransformInstances(std::move(meshes), std::move(materials), std::move(instances));
    };
    combinedTreesA = batch(0, 1);
    combinedTreesB = batch(1, 0);
    shadowCasters.push_back(combinedTreesA);
    return planted;
}

void ShowScene::keepClearOf(const KeyframeLookatCamera& flight)
{
    // Where the eye passes, sampled finer than anything it could pass through between samples.
    std::vector<glm::vec3> eyes;
    // Twenty samples for each second of the flight.
    for (float t = 0.0f; t <= flight.getDuration(); t += 0.05f)
        eyes.push_back(flight.eyeAt(t));
    // Raw pointers serve as identities here. They stay valid until the last step, because
    // shadowCasters still owns the drawables that rocks and showcaseModels have let go.
    std::set<const Drawable*> removed;
    const auto inTheWay = [&](float clearance) {
        // The clearance is captured by value, since the parameter is gone once the predicate has
        // been returned; the eyes and the set outlive the predicates and are captured by
        // reference.
        return [&, clearance](const std::shared_ptr<Drawable>& drawable) {
            // Unchecked cast: rocks and showcaseModels are filled by scatterModels, which puts in
            // MeshDrawables.
            const auto& copy = static_cast<const MeshDrawable&>(*drawable);
            const BoundingBox box = Transformed(copy.localBounds(), scaleColumns(copy.transform, copy.scale));
            const glm::vec3 centre = 0.5f * (box.min + box.max);
            // Tests against a ball around the world box, not the box itself: half the diagonal
            // plus the clearance. A box of 60 by 80 by 0 has a diagonal of 100, so with clearance
            // 0 it goes when an eye comes nearer than 50 to its centre.
            const float reach = 0.5f * glm::length(box.max - box.min) + clearance;
            const bool near = std::any_of(eyes.begin(), eyes.end(),
                                          [&](const glm::vec3& eye) { return glm::length(eye - centre) < reach; });
            if (near)
                removed.insert(drawable.get());
            return near;
        };
    };
    const size_t rocksBefore = rocks.size(), plantsBefore = showcaseModels.size();
    // Rocks may not come close; plants are the show under water and go only when the eye would pass
    // through them.
    std::erase_if(rocks, inTheWay(RockClearance));
    std::erase_if(showcaseModels, inTheWay(0.0f));
    // Has to come last, as the two steps before it fill `removed`.
    std::erase_if(shadowCasters, [&](const std::shared_ptr<Drawable>& d) { return removed.contains(d.get()); });
    LogInfo(boost::format("Kept the camera's flight clear of %1% rocks and %2% plants") %
            (rocksBefore - rocks.size()) % (plantsBefore - showcaseModels.size()));
}

void ShowScene::createSplashParticles(std::vector<Particle>& list) const
{
    RandomSource random(1234);
    for (int i = 0; i < SplashBubbles; ++i) {
        float u[5];
        for (float& value : u)
            value = random.next();
        // The radius is proportional to the draw, without a square root, so the bubbles crowd
        // towards the middle of the splash. The size below shrinks with the same draw: up to 15 at
        // the centre, 1 at the rim 300 away.
        const float a = u[0] * TwoPi, r = u[1] * 300.0f;
        list.push_back(Record({std::cos(a) * r - 300.0f, u[2] * 220.0f - 20.0f, std::sin(a) * r + 582.0f},
                              (1.0f - u[1]) * (u[3] * 14.0f) + 1.0f, 1, {0.0f, u[4] * 50.0f + 30.0f, 0.0f}, 0.0f));
    }
}

void ShowScene::createBubbleEmitters(std::vector<Particle>& list) const
{
    // A sea floor is rare on some islands: give up after a bounded number of draws.
    constexpr size_t Wanted = 500;
    constexpr int MaxPoints = 200000;
    RandomSource random(1337);
    // The list may hold particles already, so the wanted number is counted from here.
    const size_t before = list.size();
    for (int point = 0; point < MaxPoints && list.size() - before < Wanted; ++point) {
        // x is drawn before z. A point above the water costs two draws and an emitter four, so a
        // change of the terrain shifts the numbers of the points after it.
        const float x = random.next() * 2000.0f - 300.0f, z = random.next() * 2000.0f - 700.0f;
        const float h = terrain->heightAt(x, z);
        if (!(terrain->waterHeight > h))
            continue;
        // Drawn into a variable of its own, so that it surely comes before the lifetime's draw
        // below; the order in which a call's arguments are evaluated is not fixed.
        const float scale = random.next() * 20.0f + 5.0f;
        list.push_back(Record({x, h, z}, scale, 0, {0.0f, -100.0f, 0.0f}, random.next() * 0.3f));
    }
    if (list.size() - before < Wanted)
        LogWarning(boost::format("Found only %1% of %2% bubble emitters on the sea floor") % (list.size() - before) %
                   Wanted);
}
