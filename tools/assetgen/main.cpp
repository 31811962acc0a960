// quenlo-assetgen: writes every image, model and sound of a set of content into a resource folder:
// the show's (the default) or the turntable example's.
//   quenlo-assetgen --resources DIR [--content show|turntable] [--preview DIR] [--only PREFIX]...
//                   [--manifest FILE [--missing]] [--list]
// Job names are "family/item" ("textures/sky"); --only keeps the jobs whose name starts with PREFIX.
// --manifest records which job group wrote which file; with --missing only the groups whose files
// are gone run (all of them when there is no manifest yet), so a build can repair deleted content.
#include "AssetGen.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace {

// The jobs of a set of content; none for a name that is no set.
std::vector<assetgen::Job> JobsOf(const std::string& content)
{
    std::vector<std::vector<assetgen::Job> (*)()> families;
    if (content == "show")
        families = {assetgen::IslandJobs, assetgen::TextureJobs, assetgen::ModelJobs, assetgen::SoundJobs};
    else if (content == "turntable")
        families = {assetgen::TurntableJobs};
    std::vector<assetgen::Job> jobs;
    for (auto family : families)
        for (auto& job : family())
            jobs.push_back(std::move(job));
    return jobs;
}

int Usage()
{
    std::cerr << "usage: quenlo-assetgen --resources DIR [--content show|turntable] [--preview DIR] "
                 "[--only PREFIX]... [--manifest FILE [--missing]] [--list]\n";
    return 2;
}

// Manifest lines: group, a tab, the file's path.
using Manifest = std::multimap<std::string, std::filesystem::path>;

Manifest ReadManifest(const std::filesystem::path& file)
{
    Manifest manifest;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (const auto tab = line.find('\t'); tab != std::string::npos)
            manifest.emplace(line.substr(0, tab), line.substr(tab + 1));
    return manifest;
}

void WriteManifest(const std::filesystem::path& file, const Manifest& manifest)
{
    std::ostringstream text;
    for (const auto& [group, path] : manifest)
        text << group << '\t' << path.string() << '\n';
    assetgen::WriteText(file, text.str());
}

// The groups with at least one recorded file that no longer exists.
std::set<std::string> GroupsWithMissingFiles(const Manifest& manifest)
{
    std::set<std::string> groups;
    for (const auto& [group, path] : manifest)
        if (!std::filesystem::exists(path))
            groups.insert(group);
    return groups;
}

} // namespace

int main(int argc, char* argv[])
{
    assetgen::Context context;
    std::vector<std::string> only;
    std::string content = "show";
    std::filesystem::path manifestFile;
    bool list = false, missingOnly = false;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--resources") && hasValue)
            context.resources = argv[++i];
        else if (!std::strcmp(argv[i], "--content") && hasValue)
            content = argv[++i];
        else if (!std::strcmp(argv[i], "--preview") && hasValue)
            context.preview = argv[++i];
        else if (!std::strcmp(argv[i], "--only") && hasValue)
            only.emplace_back(argv[++i]);
        else if (!std::strcmp(argv[i], "--manifest") && hasValue)
            manifestFile = argv[++i];
        else if (!std::strcmp(argv[i], "--missing"))
            missingOnly = true;
        else if (!std::strcmp(argv[i], "--list"))
            list = true;
        else
            return Usage();
    }

    std::vector<assetgen::Job> jobs = JobsOf(content);
    if (jobs.empty())
        return Usage();
    if (list) {
        for (const auto& job : jobs)
            std::cout << job.name << '\n';
        return 0;
    }
    if (context.resources.empty() || (missingOnly && manifestFile.empty()))
        return Usage();
    if (context.preview.empty())
        context.preview = context.resources;
    if (!only.empty())
        std::erase_if(jobs, [&](const assetgen::Job& job) {
            return std::none_of(only.begin(), only.end(), [&](const std::string& prefix) {
                return job.name.starts_with(prefix);
            });
        });
    Manifest manifest = manifestFile.empty() ? Manifest{} : ReadManifest(manifestFile);
    if (missingOnly && !manifest.empty()) {
        const std::set<std::string> missing = GroupsWithMissingFiles(manifest);
        std::erase_if(jobs, [&](const assetgen::Job& job) { return !missing.contains(job.groupName()); });
        if (jobs.empty())
            return 0;
        std::cout << "Remaking content whose files are missing\n";
    }

    // Jobs are claimed in list order by as many workers as there are cores.
    std::atomic<size_t> nextJob = 0;
    std::atomic<bool> failed = false;
    std::mutex outputMutex;
    auto worker = [&] {
        for (size_t i; (i = nextJob++) < jobs.size();) {
            const auto start = std::chrono::steady_clock::now();
            try {
                assetgen::BeginJob(jobs[i].groupName());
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

    if (!manifestFile.empty()) {
        // The groups that ran replace their old entries; the others keep theirs.
        for (const assetgen::Job& job : jobs)
            manifest.erase(job.groupName());
        for (const assetgen::Output& output : assetgen::NotedOutputs())
            manifest.emplace(output.group, std::filesystem::absolute(output.path));
        WriteManifest(manifestFile, manifest);
    }
    return failed ? 1 : 0;
}
