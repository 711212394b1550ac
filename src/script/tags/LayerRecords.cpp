// The layer records and their merge rules.
#include "script/tags/LayerRecords.h"

#include <algorithm>

#include "display/LayerSet.h"

namespace solvane {

namespace {

// Copies every attribute of `from` onto `to`: new keys are added, equal keys overwritten.
void TakeOver(CScriptBlock& to, const CScriptBlock& from) {
    for (const auto& attribute : from)
        to.set(attribute.key, attribute.value);
}

// Matches any "lyevent" element of that type, whatever its mode.
bool IsEvent(const CScriptBlock& element, std::string_view type) {
    return element.name() == "lyevent" && element.get("type") == type;
}

}  // namespace

// Compares one dotted name from each side per round. Once the parent has none left, the path is
// below it only if the path still has more. So "a.b" under "a" is true, while "a" under "a" and
// "ab" under "a" are both false.
bool CLayerRecords::IsBelow(std::string_view path, std::string_view parent, MULTIBYTE pathEncoding) {
    while (true) {
        std::string_view pathFirst, pathRest, parentFirst, parentRest;
        const bool pathMore = CLayerSet::SplitPath(path, pathEncoding, pathFirst, pathRest);
        const bool parentMore = CLayerSet::SplitPath(parent, pathEncoding, parentFirst, parentRest);
        if (pathFirst != parentFirst) return false;
        if (!parentMore) return pathMore;
        if (!pathMore) return false;
        path = pathRest;
        parent = parentRest;
    }
}

CLayerRecords::List* CLayerRecords::slot(const std::string& path) {
    auto it = m_records.find(path);
    if (it != m_records.end()) return &it->second;
    // An existing path still gets its list at the bound; only a new path is refused once kMaxPaths
    // paths are recorded.
    if (m_records.size() >= kMaxPaths) return nullptr;
    return &m_records[path];
}

const CLayerRecords::List* CLayerRecords::find(const std::string& path) const {
    auto it = m_records.find(path);
    return it == m_records.end() ? nullptr : &it->second;
}

bool CLayerRecords::replace(const std::string& path, const CScriptBlock& element) {
    List* list = slot(path);
    if (!list) return false;
    // Drops every earlier element of the path. A single element never meets kMaxElementsPerPath.
    list->assign(1, element);
    return true;
}

bool CLayerRecords::append(const std::string& path, const CScriptBlock& element) {
    List* list = slot(path);
    if (!list || list->size() >= kMaxElementsPerPath) return false;
    list->push_back(element);
    return true;
}

bool CLayerRecords::merge(const std::string& path, const CScriptBlock& element) {
    auto it = m_records.find(path);
    if (it != m_records.end()) {
        List& list = it->second;
        // Searches from the end so that the latest element of that name takes the change. A hit
        // does not grow the list, so it succeeds even when the list is full. For example, [lyc,
        // lyprop left=1] merged with lyprop top=2 becomes [lyc, lyprop left=1 top=2].
        for (auto e = list.rbegin(); e != list.rend(); ++e) {
            if (e->name() == element.name()) {
                TakeOver(*e, element);
                return true;
            }
        }
    }
    return append(path, element);
}

bool CLayerRecords::event(const std::string& path, const CScriptBlock& element) {
    const std::string_view mode = element.get("mode");
    const std::string_view type = element.get("type");
    auto it = m_records.find(path);
    List* list = it == m_records.end() ? nullptr : &it->second;
    // Without a record there is nothing to remove, and no record is made.
    auto removeIf = [&](auto predicate) {
        if (list) list->erase(std::remove_if(list->begin(), list->end(), predicate), list->end());
    };
    if (mode == "init" || mode == "reset") {
        removeIf([&](const CScriptBlock& e) { return IsEvent(e, type); });
        // "reset" short-circuits and records nothing, leaving the type with no element. "init"
        // leaves itself as the type's only element, unless a bound refuses it.
        return mode == "reset" || append(path, element);
    }
    if (mode == "enable") {
        // Only the "disable" elements go; the "init" element of the type stays.
        removeIf([&](const CScriptBlock& e) { return IsEvent(e, type) && e.get("mode") == "disable"; });
        return true;
    }
    if (mode == "disable") {
        if (list) {
            for (auto e = list->rbegin(); e != list->rend(); ++e) {
                if (IsEvent(*e, type) && e->get("mode") == "disable") {
                    TakeOver(*e, element);
                    return true;
                }
            }
        }
        return append(path, element);
    }
    // Any other mode changes nothing and counts as success.
    return true;
}

void CLayerRecords::removeNamed(const std::string& path, std::string_view name) {
    auto it = m_records.find(path);
    if (it == m_records.end()) return;
    List& list = it->second;
    // The path keeps its entry even when its list becomes empty.
    list.erase(
        std::remove_if(list.begin(), list.end(), [&](const CScriptBlock& e) { return e.name() == name; }),
        list.end());
}

void CLayerRecords::eraseSubtree(std::string_view path, MULTIBYTE pathEncoding) {
    for (auto it = m_records.begin(); it != m_records.end();) {
        // erase returns the following iterator, which keeps the walk valid while entries are
        // removed.
        if (it->first == path || IsBelow(it->first, path, pathEncoding))
            it = m_records.erase(it);
        else
            ++it;
    }
}

}  // namespace solvane
