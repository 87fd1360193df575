// Runs the tool's scan, or its restore (delete, then scan again), on a .reg
// file once, and prints the time, the files written and the peak memory.
#include "platform/headless/Headless.h"
#include "platform/posix/HeapTuning.h"
#include "platform/regfile/RegFileStore.h"
#include "registry/Registry.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "scan") != 0 && std::strcmp(argv[1], "restore") != 0)) {
        std::fprintf(stderr, "usage: %s scan|restore FILE\n", argv[0]);
        return 2;
    }
    posix::KeepLargeBlocksOnTheHeap(); // as the tool does
    const bool restore = std::strcmp(argv[1], "restore") == 0;
    regfile::RegFileStore store(argv[2]);
    headless::Platform::Get().UseRegistry(&store);
    const auto start = std::chrono::steady_clock::now();
    CRegistry model;
    int result = 0;
    std::size_t invalid = 0;
    if (restore) {
        result = model.RestoreDefaults();
        model.ScanPrinters();
    } else {
        result = model.ScanPrinters();
    }
    invalid = model.m_listInvalid.GetCount();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("%s result=%d invalid_after=%zu seconds=%.4f writes=%d peak_kb=%ld\n", argv[1], result, invalid,
                seconds, store.FilesWritten(), usage.ru_maxrss);
    return result == CRegistry::kSuccess ? 0 : 1;
}
