// The table of typed settings of one engine: the command line, the folders and the "ini." names.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <variant>

namespace solvane {

class CDynamicVariables {
public:
    using STRING_MAP = std::map<std::string, std::string>;

    void setBool(const std::string& name, bool v) { m_values[name] = v; }
    void setInt(const std::string& name, int32_t v) { m_values[name] = v; }
    void setString(const std::string& name, const std::string& v) { m_values[name] = v; }
    void setStringMap(const std::string& name, const STRING_MAP& v) { m_values[name] = v; }

    // A missing name reads as the kind's empty value; a name of another kind throws
    // std::bad_variant_access (a programming error: the engine never does it for its own names).
    bool getBool(const std::string& name) const { return read<bool>(name); }
    int32_t getInt(const std::string& name) const { return read<int32_t>(name); }
    std::string getString(const std::string& name) const { return read<std::string>(name); }
    STRING_MAP getStringMap(const std::string& name) const { return read<STRING_MAP>(name); }
    bool has(const std::string& name) const { return m_values.count(name) != 0; }

private:
    using VALUE = std::variant<bool, int32_t, std::string, STRING_MAP>;
    template <class T>
    T read(const std::string& name) const {
        auto it = m_values.find(name);
        return it == m_values.end() ? T{} : std::get<T>(it->second);
    }
    std::unordered_map<std::string, VALUE> m_values;
};

}  // namespace solvane
