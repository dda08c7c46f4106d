// fuzz_module.h - what the fuzz targets that drive the whole module share:
// a run folder of their own, the module started on the simulated SDK's
// default boards, quiet logging, and the failure report.
#ifndef CORVANE_FUZZ_FUZZ_MODULE_H
#define CORVANE_FUZZ_FUZZ_MODULE_H

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/host_records.h"
#include "module/bring_up.h"
#include "module/exports.h"
#include "module/module_config.h"

// Aborts the run (libFuzzer keeps the input) when condition is false.
inline void RequireFuzz(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

// Makes a fresh folder for this run and works in it: under /dev/shm when
// that exists (files the module saves are forced to disk on every input),
// else under the working directory. The folder is removed at exit.
inline void EnterFuzzFolder(const char* name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path base =
        fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::current_path();
    std::string pattern = (base / (std::string("corvane-") + name + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) return;  // stay where we are
    static std::string folder;
    folder = pattern;
    fs::current_path(folder, ec);
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    });
}

// Writes the input as a file of the run folder.
inline void WriteFuzzFile(const char* name, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr) return;
    if (size != 0) (void)std::fwrite(data, 1, size, file);
    std::fclose(file);
}

inline std::int32_t QuietCore(const HostEvent*, std::uint64_t) { return 0; }

// Load with a core that ignores every event, then the start of Open: the
// SDK callbacks and the boards. Standard output, where every log line
// goes, is dropped to keep the run readable.
// No configuration file unless the target named one: never the machine's.
inline void StartModuleOnSimulatedBoards() {
    (void)std::freopen("/dev/null", "w", stdout);
    ::setenv(ConfigFileEnvironment, "no-such.conf", 0);
    CoreInfo core;
    std::memset(&core, 0, sizeof core);
    core.InterfaceVersion = 4;
    core.EventCallback = &QuietCore;
    ModuleInfo info;
    std::memset(&info, 0, sizeof info);
    RequireFuzz(Load(&core, &info) == 0, "Load refused the core");
    RegisterSdkCallbacks();
    BringUpBoards();
}

#endif  // CORVANE_FUZZ_FUZZ_MODULE_H
