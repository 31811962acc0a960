#pragma once
// What can be drawn: every drawable draws with the renderer's uploads from the draw context it is
// given, and nothing else of the pass it is drawn in.
#include "render/RenderState.h"
#include "scene/SceneObject.h"

class Renderer;

class Drawable {
public:
    // Draws with the context's program (current already), view and projection, leaving out what
    // the context says may be left out.
    virtual void draw(Renderer& renderer, const DrawContext& context) = 0;
    virtual ~Drawable() = default;
};

class DrawableSceneObject : public Drawable, public SceneObject {
public:
    // Draws with a world matrix prepared beforehand.
    virtual void drawWorld(Renderer& renderer, const DrawContext& context) { draw(renderer, context); }
};
