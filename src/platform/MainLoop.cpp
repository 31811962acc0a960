/*
 * Sets culling, blend function, depth and clear state; blending itself stays as it was.
 */
#include "platform/MainLoop.h"

#include <GL/glew.h>

void PrepareFrameState()
{
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
}
