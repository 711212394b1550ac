// The engine's variable store: scope rules, local tables and the saved forms of variables.
#include "script/SolvaneVariables.h"

#include <map>
#include <string>
#include <utility>

namespace solvane {

// Only the top local table is searched, not the ones beneath it, so a call sees its own locals and
// the main table but not its caller's locals; the qualified call reads that table's own entries
// only.
CVariant* CSolvaneVariables::find(std::string_view name) {
    if (!m_locals.empty())
        if (CVariant* v = m_locals.back()->CVariables::find(name)) return v;
    return CVariables::find(name);
}

void CSolvaneVariables::setInteger(std::string_view name, int32_t n) {
    // Writes never look in the local tables, so a name that a local table shadows for reads is
    // still written in the main table.
    CVariant* v = CVariables::find(name);
    // equalsInteger also matches numeric strings: a variable holding "007" compared with 7 gives
    // LooksLikeNumber true and ParseInteger 7, so it keeps "007" and no flag is set; "abc" is not
    // a number, so writing 0 replaces it.
    if (v && v->equalsInteger(n)) return;
    if (v)
        v->setInteger(n);
    else
        CVariables::setInteger(name, n);
    // Reached both when a "g." variable is created and when its value differs; equal writes have
    // already returned.
    if (HasPrefix(name, "g.")) m_globalChanged = true;
}

void CSolvaneVariables::setString(std::string_view name, std::string_view s) {
    CVariant* v = CVariables::find(name);
    // The bytes of the string form are compared, so writing "5" over the integer 5 returns here
    // and keeps the integer form.
    if (v && v->getString() == s) return;
    if (v)
        v->setString(std::string(s));
    else
        CVariables::setString(name, s);
    if (HasPrefix(name, "g.")) m_globalChanged = true;
}

// A non-empty name uses the base rule (the exact name, else its "name." family) on the main table
// only.
void CSolvaneVariables::remove(std::string_view name) {
    if (!name.empty()) {
        CVariables::remove(name);
        return;
    }
    NamesChanged();
    // Only the main table is thinned; local tables keep their entries.
    std::erase_if(m_table, [](const auto& e) { return !HasPrefix(e.first, "s."); });
}

// Local tables are left open here; load clears them separately.
void CSolvaneVariables::resetGameVariables() {
    NamesChanged();
    std::erase_if(m_table,
                  [](const auto& e) { return !HasPrefix(e.first, "g.") && !HasPrefix(e.first, "s."); });
}

bool CSolvaneVariables::pushLocal() {
    // A refused push changes nothing and does not touch the name stamp.
    if (m_locals.size() >= MAX_LOCAL_TABLES) return true;
    auto table = std::make_unique<CSolvaneVariables>();
    // Marked local so that save and load treat it as a local table (every name, no nested tables).
    table->m_isLocal = true;
    m_locals.push_back(std::move(table));
    NamesChanged();
    return false;
}

void CSolvaneVariables::popLocal() {
    // The stamp advances even when no table was open.
    if (!m_locals.empty()) m_locals.pop_back();
    NamesChanged();
}

void CSolvaneVariables::save(CSerializer& s) const {
    const std::string& q = quotes();
    // Field 1 is written as the raw bytes of the quote characters.
    s.putField(1, std::vector<uint8_t>(q.begin(), q.end()));
    std::map<std::string, std::string> game;  // in name order, so equal stores give equal bytes
    for (const auto& [name, value] : m_table)
        if (m_isLocal || IsGameVariable(name)) game.emplace(name, value.getString());
    s.putField(2, game);
    // Field 3 carries no value of its own: the count and the tables follow it directly in the
    // stream.
    s.putField(3);
    s.put(static_cast<int32_t>(m_locals.size()));
    for (const auto& table : m_locals)
        s.putObject(0, *table);
}

void CSolvaneVariables::load(CSerializer& s) {
    // Field 1 is not read: which characters quote is the engine's choice, not the save's.
    if (!m_isLocal) resetGameVariables();
    std::vector<std::pair<std::string, std::string>> saved;
    if (s.getField(2, saved))
        for (const auto& [name, value] : saved)
            if (m_isLocal || IsGameVariable(name)) setString(name, value);
    // Cleared even when field 3 is absent, so an older save leaves no local table open.
    m_locals.clear();
    NamesChanged();
    if (!s.getField(3)) return;
    int32_t count = 0;
    s.get(count);
    // The count is read to stay in step with the stream, but a local table never loads nested
    // tables.
    if (m_isLocal) return;
    CBinaryStream& stream = s.stream();
    // Stops at MAX_LOCAL_TABLES; the tables after that point are not read.
    for (int32_t i = 0; i < count && m_locals.size() < MAX_LOCAL_TABLES; ++i) {
        const size_t before = stream.readPosition();
        auto table = std::make_unique<CSolvaneVariables>();
        table->m_isLocal = true;
        s.getObject(0, *table);
        // Every table written has fields; one that reads nothing means the stream is damaged.
        if (stream.readPosition() == before) break;
        m_locals.push_back(std::move(table));
        NamesChanged();
    }
}

// The std::map orders the names, so equal stores give equal bytes; only the main table is scanned,
// not the local tables.
void CSolvaneVariables::saveScope(CSerializer& s, int32_t field, std::string_view prefix) const {
    std::map<std::string, std::string> scope;
    for (const auto& [name, value] : m_table)
        if (HasPrefix(name, prefix)) scope.emplace(name, value.getString());
    s.putField(field, scope);
}

void CSolvaneVariables::loadScope(CSerializer& s, int32_t field, std::string_view prefix) {
    std::vector<std::pair<std::string, std::string>> saved;
    if (!s.getField(field, saved)) return;
    for (const auto& [name, value] : saved)
        if (HasPrefix(name, prefix)) CVariables::setString(name, value);
}

}  // namespace solvane
