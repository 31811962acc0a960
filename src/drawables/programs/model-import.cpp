// The model importer's own process: imports the file its argument names and writes the model to
// its standard output for the process that started it (see drawables/ModelImport.h).
#include "drawables/ModelImport.h"

#include <csignal>
#include <cstdio>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUENLO_ADDRESS_SANITIZED 1
#endif
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUENLO_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QUENLO_ADDRESS_SANITIZED 1
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUENLO_SANITIZED 1
#endif

#ifdef QUENLO_SANITIZED
// A sanitizer reserves terabytes of address space for itself, so the limit on it below cannot
// stand; the sanitizer's own limits take its place, with the same mark: no request for more is
// granted, and the process ends once it holds more.
static_assert(ImporterMemoryBytes == 4096ull << 20);
#define QUENLO_IMPORTER_MEMORY "hard_rss_limit_mb=4096:max_allocation_size_mb=4096:allocator_may_return_null=1"
extern "C" const char* __asan_default_options() { return QUENLO_IMPORTER_MEMORY; }
extern "C" const char* __tsan_default_options() { return QUENLO_IMPORTER_MEMORY; }
#endif

#ifdef QUENLO_ADDRESS_SANITIZED
#include <sanitizer/asan_interface.h>

#include <cstring>

// The sanitizer's new reports a refused request instead of throwing; the process ends as it does
// when memory runs out without one.
static void EndWhenMemoryRanOut(const char* report)
{
    if (std::strstr(report, "out of memory"))
        _exit(ImporterOutOfMemoryStatus);
}
#endif

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s MODEL-FILE\n", argv[0]);
        return 64;
    }
    // It ends with the process that waits for its model, however that one ends.
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        return 1;
#ifndef QUENLO_SANITIZED
    // A damaged file can make the importer ask for ever more memory; it fails here instead of
    // taking the machine's. (A sanitizer reserves terabytes of address space for itself.)
    const rlimit memory{ImporterMemoryBytes, ImporterMemoryBytes};
    setrlimit(RLIMIT_AS, &memory);
#endif
#ifdef QUENLO_ADDRESS_SANITIZED
    __asan_set_error_report_callback(EndWhenMemoryRanOut);
#endif
    // The model goes out on a descriptor of its own; whatever the importer prints lands on the errors.
    const int model = dup(STDOUT_FILENO);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    return RunModelImporter(argv[1], model);
}
