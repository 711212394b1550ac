// The plain variable table: lookups, creation on write and the delete rule.
#include "script/Variables.h"

namespace solvane {

// A single counter shared by every store; it is atomic so that stores on different threads may
// stamp it.
std::atomic<uint64_t> CVariables::s_nameStamp{0};

// The transparent hash and equal_to<> let the string_view be looked up without building a
// std::string.
CVariant* CVariables::find(std::string_view name) {
    auto it = m_table.find(name);
    return it == m_table.end() ? nullptr : &it->second;
}

int32_t CVariables::getInteger(std::string_view name) {
    const CVariant* v = find(name);
    return v ? v->getInteger() : 0;
}

std::string CVariables::getString(std::string_view name) {
    const CVariant* v = find(name);
    return v ? v->getString() : std::string();
}

void CVariables::setInteger(std::string_view name, int32_t n) {
    auto it = m_table.find(name);
    if (it == m_table.end()) {
        m_table.emplace(std::string(name), CVariant(n));
        // Only creation stamps; changing an existing value keeps names and pointers valid.
        NamesChanged();
    } else {
        it->second.setInteger(n);
    }
}

void CVariables::setString(std::string_view name, std::string_view s) {
    auto it = m_table.find(name);
    if (it == m_table.end()) {
        m_table.emplace(std::string(name), CVariant(std::string(s)));
        NamesChanged();
    } else {
        it->second.setString(std::string(s));
    }
}

void CVariables::remove(std::string_view name) {
    // Stamps even when nothing turns out to be erased.
    NamesChanged();
    if (name.empty()) {
        m_table.clear();
        return;
    }
    // An exact name wins: with "a" and "a.0" both present, removing "a" erases only "a"; without
    // "a", it erases "a.0" and "a.x".
    auto it = m_table.find(name);
    if (it != m_table.end()) {
        m_table.erase(it);
        return;
    }
    // The dot keeps "a" from taking "ab".
    const std::string family = std::string(name) + ".";
    std::erase_if(m_table, [&](const auto& e) { return HasPrefix(e.first, family); });
}

}  // namespace solvane
