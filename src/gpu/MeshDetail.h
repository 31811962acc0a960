#pragma once
// Coarser versions of a model's mesh for drawing it from afar: the vertices gathered in the cells of
// ever coarser grids over its box, each cell's become one, and the triangles that collapse
// left out. Each level knows how far its surface strays from the mesh's, so that a drawing can take
// the coarsest one whose difference stays below a fraction of a pixel.
#include "gpu/Mesh.h"

#include <memory>

// The mesh with its coarser levels (IndexedMesh::detailLevels) appended to its vertices and
// indices: a level for each grid from `finestCells` cells along the box's longest side, halving,
// each kept where it leaves out at least a third of the triangles of the last level kept. A mesh other than
// of triangles, or one that no grid simplifies, is returned as it is.
std::shared_ptr<TexturedMesh> WithCoarserLevels(const std::shared_ptr<TexturedMesh>& mesh, int finestCells = 32);

// The coarsest of the mesh's levels whose surface, after `scale` (world units per mesh unit) at
// `distance` with `pixelsPerUnit` pixels for a unit at distance 1, strays less than `pixels`; the
// whole mesh (level −1) when none does.
int DetailLevelFor(const IndexedMesh& mesh, float scale, float distance, float pixelsPerUnit, float pixels);
