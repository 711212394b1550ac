// The layer records: for every layer path a script touched, the elements that rebuild that layer
// when a saved game is loaded, kept short by merging property changes into one element.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/Multibyte.h"
#include "script/ScriptBlock.h"

namespace solvane {

class CLayerRecords {
public:
    using List = std::vector<CScriptBlock>;
    using Map = std::map<std::string, List>;

    // Bounds that keep a runaway script (an "lyedit" or "anime" in an endless loop) from growing
    // the save without limit. An element beyond them is not recorded.
    static constexpr size_t kMaxElementsPerPath = 4096;
    static constexpr size_t kMaxPaths = 65536;

    // The record of `path` becomes [element] ("lyc", "anime" init).
    bool replace(const std::string& path, const CScriptBlock& element);
    // The element is appended. False when a bound refused it.
    bool append(const std::string& path, const CScriptBlock& element);
    // The last element named like this one takes over every attribute of it; without one the
    // element is appended ("lyprop", the final value of a tween).
    bool merge(const std::string& path, const CScriptBlock& element);
    // "lyevent": the record changes by the element's "mode" and "type".
    bool event(const std::string& path, const CScriptBlock& element);
    // Every element of that name leaves the record ("lytweendel" drops the "lytween" elements).
    void removeNamed(const std::string& path, std::string_view name);
    // The record of `path` and those of every path below it ("a" takes "a.b" but not "ab").
    void eraseSubtree(std::string_view path, MULTIBYTE pathEncoding = MULTIBYTE::SHIFT_JIS);
    void erase(const std::string& path) { m_records.erase(path); }
    void clear() { m_records.clear(); }

    // Null when the path has no record.
    const List* find(const std::string& path) const;
    const Map& all() const { return m_records; }
    Map& all() { return m_records; }

    // Whether `path` lies strictly below `parent`, by whole dotted names (the path encoding's
    // multibyte characters are honoured: a '.' inside one separates nothing).
    static bool IsBelow(std::string_view path, std::string_view parent, MULTIBYTE pathEncoding);

private:
    // The list of `path`, made when there is room for a new path; null otherwise.
    List* slot(const std::string& path);

    Map m_records;
};

}  // namespace solvane
