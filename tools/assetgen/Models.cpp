#include "AssetGen.h"

namespace assetgen {

std::vector<Job> ModelJobs() { return {}; }

} // namespace assetgen
