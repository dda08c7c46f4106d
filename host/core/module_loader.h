// module_loader.h - LoadedModule, the device module loaded with dlopen.
//
// Loading the device module and resolving its six entry points.
#ifndef CORVANE_HOST_CORE_MODULE_LOADER_H
#define CORVANE_HOST_CORE_MODULE_LOADER_H

#include "core/module_records.h"

#include <cstdint>
#include <memory>
#include <string>

namespace corvane::host {

struct ModuleExports {
    std::int32_t (*Load)(CoreInfo* core, void* moduleInfo) = nullptr;
    std::int32_t (*Unload)() = nullptr;
    std::int32_t (*Open)() = nullptr;
    std::int32_t (*Close)() = nullptr;
    std::int32_t (*Write)(HostMessage* message) = nullptr;
    std::int32_t (*IOCTL)(IoctlRequest* request) = nullptr;
};

// An open module handle; dlclose on destruction unless Keep was called.
class LoadedModule {
public:
    // On success returns the module with every export resolved. On failure
    // returns null and sets error: dlopen's reason, or the list of exports
    // the module lacks.
    static std::unique_ptr<LoadedModule> Open(const std::string& path, std::string& error);

    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    const ModuleExports& Exports() const { return Entry; }

    // Leaves the module mapped at destruction: used when a thread may still
    // be inside it.
    void Keep() { Handle = nullptr; }

private:
    explicit LoadedModule(void* handle) : Handle(handle) {}

    void* Handle;
    ModuleExports Entry;
};

// "CorvanePI.so" in the folder of the running executable (/proc/self/exe)
// when it is there (a build tree); otherwise, when the module folder of the
// install layout holds it (an installed host: bin/ beside lib/corvane/),
// that one; otherwise the path beside the executable, so that the load
// error names it. "./CorvanePI.so" when the link cannot be read.
std::string DefaultModulePath();

}  // namespace corvane::host

#endif  // CORVANE_HOST_CORE_MODULE_LOADER_H
