/*
 * A shared table made on the first Get; after Release, the next Get makes a fresh, empty one.
 */
#include "base/DynamicVariables.h"

#include <memory>

namespace solvane {

namespace {
std::unique_ptr<CDynamicVariables> g_instance;
}

CDynamicVariables& CDynamicVariables::Get() {
    if (!g_instance) g_instance = std::make_unique<CDynamicVariables>();
    return *g_instance;
}

void CDynamicVariables::Release() {
    g_instance.reset();
}

}  // namespace solvane
