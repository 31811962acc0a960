#include "AssetGen.h"

namespace assetgen {

std::vector<Job> SoundJobs() { return {}; }

} // namespace assetgen
