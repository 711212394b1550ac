// The name -> value table of script variables, with the delete rule that treats "name." as the
// prefix of an array or record.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "script/Variant.h"

namespace solvane {

class CVariables {
public:
    // Lookups by string_view must not build a std::string: expressions look names up constantly.
    struct THash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    using TTable = std::unordered_map<std::string, CVariant, THash, std::equal_to<>>;

    virtual ~CVariables() = default;

    // The variable, or null. The pointer stays valid until that variable is deleted.
    virtual CVariant* find(std::string_view name);
    // 0 and "" for a missing variable, which is not created.
    virtual int32_t getInteger(std::string_view name);
    virtual std::string getString(std::string_view name);
    // Both create the variable when it is missing.
    virtual void setInteger(std::string_view name, int32_t n);
    virtual void setString(std::string_view name, std::string_view s);
    // Erases the named variable; when there is none, every variable whose name starts with
    // name + "." (the elements of an array or the fields of a record); "" erases everything.
    virtual void remove(std::string_view name);

    const TTable& variables() const { return m_table; }

    // Changes whenever a name may come to mean another variable in any store: one is created or
    // erased, or a local table opens or closes. A cached name lookup is good while it stays equal.
    // Counted across stores so that a store and its local tables need no links to each other.
    static uint64_t NameStamp() { return s_nameStamp.load(std::memory_order_relaxed); }

protected:
    static void NamesChanged() { s_nameStamp.fetch_add(1, std::memory_order_relaxed); }

    static bool HasPrefix(std::string_view name, std::string_view prefix) {
        return name.substr(0, prefix.size()) == prefix;
    }

    TTable m_table;

private:
    static std::atomic<uint64_t> s_nameStamp;
};

}  // namespace solvane
