#include "font/FontCatalogue.h"

namespace solvane {

// Placeholder until the fontconfig catalogue is written: no installed face is known.
CFontCatalogue& CFontCatalogue::Instance() {
    static CFontCatalogue catalogue;
    return catalogue;
}

std::optional<TFontMatch> CFontCatalogue::Find(const std::string&, bool, bool) {
    return std::nullopt;
}
std::vector<std::string> CFontCatalogue::List(bool, bool) {
    return {};
}
void CFontCatalogue::AddAliases(const CIni&, bool) {}
void CFontCatalogue::ResetAliases() {}

}  // namespace solvane
