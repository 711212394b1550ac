// A native module for the "callnative" tests: "Echo" answers with a text it allocates and takes
// back through "Delete"; "Nothing" answers with no text.
#include <cstdlib>
#include <cstring>

extern "C" {

__attribute__((visibility("default"))) const char* Echo(const char* param) {
    const size_t n = std::strlen(param);
    char* out = static_cast<char*>(std::malloc(n + 6));
    if (!out) return nullptr;
    std::memcpy(out, "echo:", 5);
    std::memcpy(out + 5, param, n + 1);
    return out;
}

__attribute__((visibility("default"))) const char* Nothing(const char*) {
    return nullptr;
}

__attribute__((visibility("default"))) int deleted = 0;

__attribute__((visibility("default"))) void Delete(const char* text) {
    ++deleted;
    std::free(const_cast<char*>(text));
}
}
