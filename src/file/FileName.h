// A path value split at its separator (by default `\`) and its last dot.
#pragma once

#include <string>

namespace solvane {

class CFileName {
public:
    explicit CFileName(std::string path = {}, char separator = '\\')
        : m_path(std::move(path)), m_separator(separator) {}

    const std::string& path() const { return m_path; }
    std::string directory() const;               // text before the last separator
    std::string directoryWithSeparator() const;  // directory + separator, "" when none
    std::string name() const;                    // text after the last separator
    std::string nameWithoutExtension() const;
    std::string extension() const;               // after the last dot of the name, "" when none
    std::string pathWithoutExtension() const;

private:
    std::string m_path;
    char m_separator;
};

}  // namespace solvane
