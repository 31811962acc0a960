#include "AssetGen.h"

namespace assetgen {

std::vector<Job> IslandJobs() { return {}; }

} // namespace assetgen
