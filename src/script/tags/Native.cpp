// Native modules through dlopen. Only the game's own plugin folder is searched, and only symbols
// the module itself defines are called: dlsym on a handle also finds the exports of every library
// the module depends on, which would let a script call the C library's functions by name.
#include "script/tags/Native.h"

#include <dlfcn.h>
#include <link.h>

#include <cctype>
#include <cstring>
#include <map>

#include "file/DiskPath.h"

namespace solvane::Native {

namespace {

// A returned text is copied up to this size; a module that returns more is treated as broken.
constexpr size_t MAX_RESULT_BYTES = size_t{64} << 20;

using METHOD = const char* (*)(const char*);
using DELETE = void (*)(const char*);

struct TModule {
    void* handle = nullptr;
    link_map* map = nullptr;
};

// Loaded modules by file path; kept for the whole run, as their texts and state may be in use.
std::map<std::string, TModule>& Modules() {
    static std::map<std::string, TModule> modules;
    return modules;
}

bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
    if (s.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i) {
        const unsigned char a = static_cast<unsigned char>(s[s.size() - suffix.size() + i]);
        if (std::tolower(a) != static_cast<unsigned char>(suffix[i])) return false;
    }
    return true;
}

// The address of an export defined by the module itself, or null.
void* OwnSymbol(const TModule& module, const std::string& name) {
    dlerror();
    void* symbol = dlsym(module.handle, name.c_str());
    if (!symbol) return nullptr;
    Dl_info info;
    void* owner = nullptr;
    if (dladdr1(symbol, &info, &owner, RTLD_DL_LINKMAP) == 0) return nullptr;
    return static_cast<link_map*>(owner) == module.map ? symbol : nullptr;
}

template <class FUNCTION>
FUNCTION AsFunction(void* symbol) {
    FUNCTION f;
    static_assert(sizeof f == sizeof symbol);
    std::memcpy(&f, &symbol, sizeof f);
    return f;
}

}  // namespace

bool ModuleFileName(std::string_view module, std::string& fileName) {
    if (module.empty() || module.find('\0') != std::string_view::npos ||
        module.find('/') != std::string_view::npos || module.find('\\') != std::string_view::npos ||
        module.find("..") != std::string_view::npos)
        return true;
    if (EndsWithNoCase(module, ".dll")) {
        fileName = std::string(module.substr(0, module.size() - 4)) + ".so";
    } else if (module.find('.') == std::string_view::npos) {
        fileName = std::string(module) + ".so";
    } else {
        fileName = std::string(module);
    }
    return false;
}

RESULT Call(std::string_view moduleName, std::string_view method, const std::string& param, std::string& out,
            std::string& error) {
    out.clear();
    error.clear();
    std::string fileName;
    if (ModuleFileName(moduleName, fileName)) {
        error = "the module must be a file name of the plugin folder";
        return RESULT::REFUSED;
    }
    const std::string path = DiskPath::Resolve("plugins\\" + fileName);
    if (path.empty()) {
        error = "plugins/" + fileName + " not found";
        return RESULT::NO_MODULE;
    }
    auto it = Modules().find(path);
    if (it == Modules().end()) {
        TModule module;
        module.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module.handle) {
            const char* why = dlerror();
            error = why ? why : "cannot load " + path;
            return RESULT::NO_MODULE;
        }
        if (dlinfo(module.handle, RTLD_DI_LINKMAP, &module.map) != 0 || !module.map) {
            dlclose(module.handle);
            error = "cannot inspect " + path;
            return RESULT::NO_MODULE;
        }
        it = Modules().emplace(path, module).first;
    }
    const TModule& module = it->second;

    const std::string methodName(method);
    void* function = methodName.empty() || methodName.find('\0') != std::string::npos
                         ? nullptr
                         : OwnSymbol(module, methodName);
    if (!function) {
        error = "no export " + methodName + " in " + fileName;
        return RESULT::NO_METHOD;
    }
    const char* result = AsFunction<METHOD>(function)(param.c_str());
    if (!result) return RESULT::NULL_RESULT;
    // Without "Delete" the text cannot be given back, so it is not taken either.
    void* remover = OwnSymbol(module, "Delete");
    if (!remover) {
        error = fileName + " has no Delete export";
        return RESULT::NO_DELETE;
    }
    out.assign(result, strnlen(result, MAX_RESULT_BYTES));
    AsFunction<DELETE>(remover)(result);
    return RESULT::OK;
}

}  // namespace solvane::Native
