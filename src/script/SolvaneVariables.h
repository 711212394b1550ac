// The engine's variable store: scopes by name prefix ("g." global, "s." system, "t." temporary,
// anything else a game variable), local tables for calls, and the per-slot save of variables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "file/Serializer.h"
#include "script/Compute.h"

namespace solvane {

class CSolvaneVariables : public CCompute, public ISerializable {
public:
    // Open local tables at most: one per call level, so a script recursing without end is stopped
    // here rather than by memory. The interpreter should refuse the call when pushLocal fails.
    static constexpr size_t MAX_LOCAL_TABLES = 10000;

    // Reads look in the top local table first, then in the main table.
    CVariant* find(std::string_view name) override;
    // Writes go to the main table and do nothing when the variable already holds an equal value;
    // a new value of a "g." variable sets the global-changed flag.
    void setInteger(std::string_view name, int32_t n) override;
    void setString(std::string_view name, std::string_view s) override;
    // As for any table, except that "" keeps the "s." variables (the player's settings).
    void remove(std::string_view name) override;
    // Erases everything but the "g." and "s." variables: a new play-through or a loaded slot.
    virtual void resetGameVariables();

    // Local tables. A call pushes an empty one and its return pops it; macro calls write their
    // arguments into the top one.
    [[nodiscard]] bool pushLocal();  // true when MAX_LOCAL_TABLES are open already
    void popLocal();                 // nothing when none is open
    void clearLocals() {
        m_locals.clear();
        NamesChanged();
    }
    size_t localDepth() const { return m_locals.size(); }
    CSolvaneVariables* topLocal() { return m_locals.empty() ? nullptr : m_locals.back().get(); }
    const CSolvaneVariables* topLocal() const { return m_locals.empty() ? nullptr : m_locals.back().get(); }

    // Whether a "g." variable got a new value since the global file was last written.
    bool globalChanged() const { return m_globalChanged; }
    void clearGlobalChanged() { m_globalChanged = false; }

    // The slot object: 1 = quote characters, 2 = game variables as strings, 3 = the local tables,
    // oldest first, each an object of the same layout. Loading resets the game variables first,
    // keeps the quote characters the engine registered and never touches "g.", "s." or "t.".
    void save(CSerializer& s) const override;
    void load(CSerializer& s) override;

    // The global and system files: field `field` holds every variable whose name starts with
    // prefix, as name -> string. Loading writes them as strings, keeps variables the file lacks,
    // leaves the global-changed flag alone and ignores names outside the prefix.
    void saveScope(CSerializer& s, int32_t field, std::string_view prefix) const;
    void loadScope(CSerializer& s, int32_t field, std::string_view prefix);

private:
    static bool IsGameVariable(std::string_view name) {
        return !HasPrefix(name, "g.") && !HasPrefix(name, "s.") && !HasPrefix(name, "t.");
    }

    std::vector<std::unique_ptr<CSolvaneVariables>> m_locals;
    bool m_globalChanged = false;
    // A local table saves and loads every variable it holds (macro arguments may have any name)
    // and has no local tables of its own.
    bool m_isLocal = false;
};

}  // namespace solvane
