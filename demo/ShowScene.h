#pragma once
// What the show draws: the island and its sea, the palms (one by one and baked into batches), the
// rocks, the ring of stone figures, the sea-floor plants, the duck, the particle systems, the sky
// and the sun, the cameras and the frusta of the debug view. Every random placement seeds its own
// generator, so the same resources give the same scene.
#include "ShowPrograms.h"

#include "anim/KeyframeAnimation.h"
#include "drawables/DebugDrawables.h"
#include "drawables/SceneNode.h"
#include "drawables/Skybox.h"
#include "particles/ParticleSystem.h"
#include "scene/Camera.h"
#include "scene/Light.h"
#include "terrain/Terrain.h"

#include <functional>
#include <memory>
#include <vector>

class Renderer;

// The part of a pitch change that keeps the accumulated pitch within −90…90 degrees.
float PitchChange(float pitch, float delta);

using DrawableList = std::vector<std::shared_ptr<Drawable>>;

class ShowScene {
public:
    // Loads the textures, the heightmap and the models and populates the island; `endPhase` is told
    // when each part of that work ends. Throws when a resource is missing or broken.
    ShowScene(const ShowPrograms& programs, const Renderer& renderer, const std::function<void(const char*)>& endPhase);

    // Rocks and plants in the way of the camera's flight would fill the frame as it passes: they go.
    void keepClearOf(const KeyframeLookatCamera& flight);
    static constexpr float RockClearance = 40.0f;
    // The churned water around the dive; more hide the sea floor behind a wall of bubbles.
    static constexpr int SplashBubbles = 2000;

    int scatterModels(int count, float centreX, float centreZ, float sizeX, float sizeZ, float minHeight,
                      float maxHeight, float scaleMin, float scaleRange, float heightOffset, DrawableList& list,
                      bool randomTilt, int seed, const std::shared_ptr<MeshDrawable>& model);
    void placeRing(float startAngle, float centreX, float centreZ, float radius, float heightOffset, DrawableList& list,
                   const std::shared_ptr<MeshDrawable>& model);
    int plantTrees(float centreX, float centreZ, float sizeX, float sizeZ, const std::shared_ptr<MeshDrawable>& modelA,
                   const std::shared_ptr<MeshDrawable>& modelB);
    void createSplashParticles(std::vector<Particle>& list) const;
    void createBubbleEmitters(std::vector<Particle>& list) const;

    std::shared_ptr<Skybox> skybox;
    std::shared_ptr<BillboardSystem> sun;
    std::shared_ptr<Texture> logoTexture;
    std::shared_ptr<Terrain> terrain;
    std::shared_ptr<MeshDrawable> terrainDrawable;
    std::vector<BoundingBox> groundBoxes; // the terrain's chunks in the world: all that reads the shadow map
    std::shared_ptr<MeshDrawable> waterDrawable;
    std::shared_ptr<MeshDrawable> duck;
    std::shared_ptr<MeshDrawable> combinedTreesA; // the palms baked into batches: trunks and fronds
    std::shared_ptr<MeshDrawable> combinedTreesB;
    DrawableList treesA, treesB; // the same palms one by one
    DrawableList rocks;
    DrawableList models; // the stone figures
    DrawableList showcaseModels; // the sea-floor plants
    DrawableList shadowCasters; // what stands still
    DrawableList movingCasters; // the duck
    // What casts and receives shadows, whatever moves within it.
    BoundingBox shadowWorld() const;
    std::shared_ptr<ParticleSystem> bubbles, splash, volcano;
    // Where the volcano erupts from, in the middle of its crater.
    glm::vec3 crater = glm::vec3(64.39386749267578, 509.0316467285156, -54.931983947753906);
    std::shared_ptr<ParallelLightSource> light;
    std::shared_ptr<Camera> freeFlyCamera;
    std::shared_ptr<Camera> cinematicCamera;
    // The volume the shadow map covers, and the debug view's outlines.
    std::shared_ptr<Frustum> shadowFrustum;
    std::shared_ptr<FrustumDrawable> cinematicFrustumDrawable;
    std::shared_ptr<FrustumDrawable> lightFrustumDrawable;
    std::shared_ptr<BoundingBoxDrawable> duckBoundsDrawable;

private:
    std::shared_ptr<Material> loadTextures(const Renderer& renderer);
    void loadGround(const std::shared_ptr<Material>& ground);
    void placeModels();
    void makeCameras();
    void makeParticles(const ShowPrograms& programs);

    std::shared_ptr<Texture> brickTexture, holeTexture;
};
