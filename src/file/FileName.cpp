// Splitting a path value at its last separator and its last dot, by the multibyte rule of the
// script encoding: in Shift_JIS the second byte of a character may be 0x5C, which is not a `\`.
#include "file/FileName.h"

#include "file/TextEncoding.h"

namespace solvane {

namespace {

// Position of the last single-byte `c` in `s`, or npos.
size_t LastOf(const std::string& s, char c) {
    const MULTIBYTE mode = TextEncoding::ScriptMultibyte();
    size_t found = std::string::npos;
    for (size_t i = 0; i < s.size();) {
        const size_t n = CharLength(mode, s.data() + i, s.size() - i);
        if (n == 1 && s[i] == c) found = i;
        i += n;
    }
    return found;
}

}  // namespace

std::string CFileName::directory() const {
    const size_t p = LastOf(m_path, m_separator);
    return p == std::string::npos ? std::string() : m_path.substr(0, p);
}

std::string CFileName::directoryWithSeparator() const {
    std::string d = directory();
    if (!d.empty()) d += m_separator;
    return d;
}

std::string CFileName::name() const {
    const size_t p = LastOf(m_path, m_separator);
    return p == std::string::npos ? m_path : m_path.substr(p + 1);
}

std::string CFileName::nameWithoutExtension() const {
    std::string n = name();
    const size_t dot = LastOf(n, '.');
    if (dot != std::string::npos) n.resize(dot);
    return n;
}

std::string CFileName::extension() const {
    const std::string n = name();
    const size_t dot = LastOf(n, '.');
    return dot == std::string::npos ? std::string() : n.substr(dot + 1);
}

std::string CFileName::pathWithoutExtension() const {
    return directoryWithSeparator() + nameWithoutExtension();
}

}  // namespace solvane
