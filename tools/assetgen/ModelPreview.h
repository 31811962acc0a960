#pragma once
// A small software renderer that draws generated models into a picture for people to check: several
// orthographic views side by side, textured, lit, alpha-tested and back-face culled like the show
// draws them. The model's origin is marked with a red line across each view.
#include "AssetGen.h"
#include "MeshBuilder.h"

#include <vector>

namespace assetgen::models {

struct PreviewItem {
    const Mesh* mesh;
    const Image* texture; // RGB or RGBA; alpha below one half is cut out
};

struct PreviewView {
    float yawDegrees;   // turns the model about Y before viewing it along -Z
    float pitchDegrees; // then tilts it towards the viewer (positive: seen from above)
};

Image RenderPreview(const std::vector<PreviewItem>& items, const std::vector<PreviewView>& views, int viewSize);

} // namespace assetgen::models
