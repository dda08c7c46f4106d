/*
 * Finds the device module on disk, loads it and hands out its entry points. DefaultModulePath
 * works out a path from the location of the running program; LoadedModule::Open maps the library
 * there and has Resolve fill one function pointer per export. A module is returned only when the
 * whole set was found. The object owns the dlopen handle, so the pointers stay usable no longer
 * than the library stays mapped.
 */
#include "core/module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

// Where an installed corvane-host finds the installed module: the module
// folder, relative to the folder of the program (or absolute). Set by the
// build from its install layout; empty: only beside the program.
#ifndef CORVANE_INSTALLED_MODULE_DIR
#define CORVANE_INSTALLED_MODULE_DIR ""
#endif

namespace corvane::host {
namespace {

constexpr const char* ModuleFileName = "CorvanePI.so";

template <typename Fn>
bool Resolve(void* handle, const char* name, Fn& out, std::string& missing) {
    dlerror();
    void* symbol = dlsym(handle, name);
    // A missing name is added to the list and the caller carries on, so one error names the whole
    // set, such as "Open, Write".
    if (symbol == nullptr) {
        missing += missing.empty() ? "" : ", ";
        missing += name;
        return false;
    }
    // POSIX guarantees that a dlsym result converts to a function pointer.
    static_assert(sizeof(Fn) == sizeof(void*));
    std::memcpy(&out, &symbol, sizeof out);
    return true;
}

}  // namespace

std::unique_ptr<LoadedModule> LoadedModule::Open(const std::string& path, std::string& error) {
    // RTLD_NOW makes unresolved functions fail here instead of at their first call, and RTLD_LOCAL
    // keeps the module's symbols out of later lookups.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        error = "cannot load module '" + path + "': " + (why != nullptr ? why : "unknown error");
        return nullptr;
    }
    // Owning the handle from here on means the return for missing exports also closes the library.
    // The constructor is private, so make_unique cannot be used.
    std::unique_ptr<LoadedModule> module(new LoadedModule(handle));
    ModuleExports& e = module->Entry;
    std::string missing;
    Resolve(handle, "Load", e.Load, missing);
    Resolve(handle, "Unload", e.Unload, missing);
    Resolve(handle, "Open", e.Open, missing);
    Resolve(handle, "Close", e.Close, missing);
    Resolve(handle, "Write", e.Write, missing);
    Resolve(handle, "IOCTL", e.IOCTL, missing);
    if (!missing.empty()) {
        error = "module '" + path + "' lacks the export(s): " + missing;
        return nullptr;
    }
    return module;
}

LoadedModule::~LoadedModule() {
    if (Handle != nullptr) {
        dlclose(Handle);
    }
}

std::string DefaultModulePath() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) {
        return "./CorvanePI.so";
    }
    // readlink writes no terminator, so the length it returned bounds the view.
    std::string_view exe(buf, static_cast<std::size_t>(n));
    const std::size_t slash = exe.rfind('/');
    if (slash == std::string_view::npos) {
        return "./CorvanePI.so";
    }
    const std::string exeDir(exe.substr(0, slash + 1));
    const std::string beside = exeDir + ModuleFileName;
    std::string_view installed = CORVANE_INSTALLED_MODULE_DIR;
    if (installed.empty() || access(beside.c_str(), F_OK) == 0) {
        return beside;
    }
    // With a program folder of /opt/x/bin/ and a module folder of ../lib/corvane this gives
    // /opt/x/lib/corvane/CorvanePI.so. An absolute module folder ignores the program folder.
    const std::string inModuleFolder =
        (std::filesystem::path(installed.front() == '/' ? std::string(installed)
                                                        : exeDir + std::string(installed)) /
         ModuleFileName)
            .lexically_normal()
            .string();
    return access(inModuleFolder.c_str(), F_OK) == 0 ? inModuleFolder : beside;
}

}  // namespace corvane::host
