#include "AssetGen.h"

namespace assetgen {

std::vector<Job> TextureJobs() { return {}; }

} // namespace assetgen
