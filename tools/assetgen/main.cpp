// quenlo-assetgen: writes every image, model and sound of the show into the resource folder.
//   quenlo-assetgen --resources DIR [--preview DIR] [--only PREFIX]... [--list]
// Job names are "family/item" ("textures/sky"); --only keeps the jobs whose name starts with PREFIX.
#include "AssetGen.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <iostream>
#include <mutex>
#include <thread>

namespace {

std::vector<assetgen::Job> AllJobs()
{
    std::vector<assetgen::Job> jobs;
    for (auto family : {assetgen::IslandJobs, assetgen::TextureJobs, assetgen::ModelJobs, assetgen::SoundJobs})
        for (auto& job : family())
            jobs.push_back(std::move(job));
    return jobs;
}

int Usage()
{
    std::cerr << "usage: quenlo-assetgen --resources DIR [--preview DIR] [--only PREFIX]... [--list]\n";
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    assetgen::Context context;
    std::vector<std::string> only;
    bool list = false;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--resources") && hasValue)
            context.resources = argv[++i];
        else if (!std::strcmp(argv[i], "--preview") && hasValue)
            context.preview = argv[++i];
        else if (!std::strcmp(argv[i], "--only") && hasValue)
            only.emplace_back(argv[++i]);
        else if (!std::strcmp(argv[i], "--list"))
            list = true;
        else
            return Usage();
    }

    std::vector<assetgen::Job> jobs = AllJobs();
    if (list) {
        for (const auto& job : jobs)
            std::cout << job.name << '\n';
        return 0;
    }
    if (context.resources.empty())
        return Usage();
    if (context.preview.empty())
        context.preview = context.resources;
    if (!only.empty())
        std::erase_if(jobs, [&](const assetgen::Job& job) {
            return std::none_of(only.begin(), only.end(), [&](const std::string& prefix) {
                return job.name.starts_with(prefix);
            });
        });

    // Jobs are claimed in list order by as many workers as there are cores.
    std::atomic<size_t> nextJob = 0;
    std::atomic<bool> failed = false;
    std::mutex outputMutex;
    auto worker = [&] {
        for (size_t i; (i = nextJob++) < jobs.size();) {
            const auto start = std::chrono::steady_clock::now();
            try {
                jobs[i].run(context);
            } catch (const std::exception& e) {
                std::lock_guard lock(outputMutex);
                std::cerr << "quenlo-assetgen: " << jobs[i].name << " failed: " << e.what() << '\n';
                failed = true;
                continue;
            }
            const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
            std::lock_guard lock(outputMutex);
            std::cout << "  " << jobs[i].name << " (" << seconds.count() << " s)\n";
        }
    };
    const unsigned workerCount = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < workerCount; ++i)
        workers.emplace_back(worker);
    for (auto& w : workers)
        w.join();
    return failed ? 1 : 0;
}
