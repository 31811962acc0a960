/*
 * Checks that stored texture names, whatever their separators, roots or drive letters, become
 * paths under models/.
 */
#include "drawables/QuenloModelLoader.h"

#include <gtest/gtest.h>

TEST(ModelTextureName, StaysInsideTheModelsTextureFolder)
{
    const struct {
        const char* stored;
        const char* expected;
    } cases[] = {
        {"bark.jpg", "models/bark.jpg"},
        {"maps/bark.jpg", "models/maps/bark.jpg"},
        {"maps\\bark.jpg", "models/maps/bark.jpg"}, // written on another system
        {"/any/file.png", "models/any/file.png"},   // a root does not replace the folder
        {"C:\\art\\leaf.png", "models/art/leaf.png"},
        {"../../etc/secret.png", "models/etc/secret.png"},
        {"maps/../bark.jpg", "models/bark.jpg"},
        {"./maps//bark.jpg", "models/maps/bark.jpg"},
    };
    // A ".." cancels the folder before it, as in "maps/../bark.jpg"; with nothing left to cancel
    // it is dropped, so it cannot climb out of models/.
    for (const auto& c : cases)
        EXPECT_EQ(ModelTextureName(c.stored), c.expected) << c.stored;
}
