// Key roles, their default bindings and their saved form.
#include "input/KeyConfig.h"

#include <cstdint>
#include <vector>

namespace solvane {

namespace {
// Wheel codes never enter a role's code set; addKey turns them into per-role flags that query asks
// first.
constexpr int WHEEL_UP = CInputBase::CODE_WHEEL_UP;
constexpr int WHEEL_DOWN = CInputBase::CODE_WHEEL_DOWN;

// The leading decimal number of an entry, or false when it has none. Values beyond the code
// range stop growing, so long digit runs cannot overflow.
bool ParseCode(const std::string& text, size_t begin, size_t end, int& code) {
    // Leading spaces and tabs are skipped, then an optional sign is read. Digits after the first
    // non-digit are ignored, so "13x" gives 13. Saturating at 320 keeps the value outside the
    // valid range, so addKey still rejects it.
    size_t i = begin;
    while (i < end && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= end || text[i] < '0' || text[i] > '9') return false;
    int64_t v = 0;
    for (; i < end && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        if (v > CInputBase::CODE_COUNT) v = CInputBase::CODE_COUNT;
    }
    code = static_cast<int>(negative ? -v : v);
    return true;
}

// The bindings of a new configuration, in the order they are added.
struct TDefaultRole {
    int role;
    std::vector<int> codes;
};
// The codes that end hiding or automatic mode; ROLE_AUTOMODE_OFF_CLICK takes all of them.
const std::vector<int> ANY_KEY = {1,   13,  2,   27,  32,  38,  40,  65,  16, 17,
                                  139, 154, 151, 153, 143, 152, 140, WHEEL_UP, WHEEL_DOWN};
// The list is built once, on the first call.
const std::vector<TDefaultRole>& DefaultRoles() {
    static const std::vector<TDefaultRole> roles = {
        {CKeyConfig::ROLE_ADVANCE, {1, 13, WHEEL_DOWN}},
        {CKeyConfig::ROLE_RCLICK_OPEN, {2, 27, 139}},
        {CKeyConfig::ROLE_RCLICK_CLOSE, {2, 27, 139}},
        {CKeyConfig::ROLE_HIDE, {32, 154}},
        {CKeyConfig::ROLE_SHOW, ANY_KEY},
        {CKeyConfig::ROLE_BACKLOG_OPEN, {38, 151, WHEEL_UP}},
        {CKeyConfig::ROLE_BACKLOG_CLOSE, {2, 27, 139}},
        {CKeyConfig::ROLE_BACKLOG_UP, {38, 151, WHEEL_UP}},
        {CKeyConfig::ROLE_BACKLOG_DOWN, {40, 153, WHEEL_DOWN}},
        {CKeyConfig::ROLE_AUTOMODE_ON, {65, 143}},
        {CKeyConfig::ROLE_AUTOMODE_OFF_CLICK, ANY_KEY},
        {CKeyConfig::ROLE_AUTOMODE_OFF,
         {2, 27, 32, 38, 40, 65, 16, 17, 139, 154, 151, 153, 143, 152, 140, WHEEL_UP}},
        {CKeyConfig::ROLE_COMMANDSKIP_ON, {16, 152}},
        {CKeyConfig::ROLE_COMMANDSKIP_OFF,
         {1, 13, 2, 27, 32, 38, 40, 65, 16, 17, 139, 154, 151, 153, WHEEL_UP, WHEEL_DOWN}},
        {CKeyConfig::ROLE_CONTROLSKIP, {17}},
    };
    return roles;
}
}  // namespace

// A known role always has room; a new role has room only while fewer than MAX_ROLES are known.
bool CKeyConfig::roomFor(int role) const { return m_known.count(role) || m_known.size() < MAX_ROLES; }

// Invalid codes, and roles beyond the limit, are dropped silently. A duplicate code leaves the set
// unchanged.
void CKeyConfig::addKey(int role, int code) {
    if (!CInputBase::validCode(code) || !roomFor(role)) return;
    m_known.insert(role);
    if (code == WHEEL_UP) {
        m_wheelUp[role] = true;
    } else if (code == WHEEL_DOWN) {
        m_wheelDown[role] = true;
    } else {
        m_codes[role].insert(code);
    }
}

// The role is forgotten first, so a string from which nothing parses leaves it unknown. The <=
// lets the text after the last comma be parsed; "1, 13,x" binds 1 and 13.
void CKeyConfig::replaceRole(int role, const std::string& keys) {
    m_codes.erase(role);
    m_wheelUp.erase(role);
    m_wheelDown.erase(role);
    m_known.erase(role);
    size_t begin = 0;
    while (begin <= keys.size()) {
        size_t end = keys.find(',', begin);
        if (end == std::string::npos) end = keys.size();
        int code = 0;
        if (ParseCode(keys, begin, end, code)) addKey(role, code);
        begin = end + 1;
    }
}

void CKeyConfig::clear() {
    m_codes.clear();
    m_wheelUp.clear();
    m_wheelDown.clear();
    m_known.clear();
}

// The code sets are replaced, but the wheel flags already present stay, and the known roles are
// rebuilt from all three maps.
void CKeyConfig::setRoles(std::map<int, CODES> codes) {
    m_codes = std::move(codes);
    m_known.clear();
    for (const auto& e : m_codes) m_known.insert(e.first);
    for (const auto& e : m_wheelUp) m_known.insert(e.first);
    for (const auto& e : m_wheelDown) m_known.insert(e.first);
}

CKeyConfig::CODES CKeyConfig::codes(int role) const {
    auto it = m_codes.find(role);
    return it == m_codes.end() ? CODES{} : it->second;
}

// Calling through a member pointer still reaches CInput's overrides, so a wheel code read here is
// consumed. The first code that answers true ends the search, and later codes are not queried.
bool CKeyConfig::query(int role, QUERY q) {
    // The wheel is asked first: a notch belongs to the first role that reads it.
    if (flag(m_wheelUp, role) && (m_input.*q)(WHEEL_UP)) return true;
    if (flag(m_wheelDown, role) && (m_input.*q)(WHEEL_DOWN)) return true;
    auto it = m_codes.find(role);
    if (it == m_codes.end()) return false;
    for (int code : it->second) {
        if ((m_input.*q)(code)) return true;
    }
    return false;
}

bool CKeyConfig::isPushed(int role) { return query(role, &CInputBase::isPushed); }
bool CKeyConfig::isDown(int role) { return query(role, &CInputBase::isDown); }
bool CKeyConfig::isFirstPush(int role) { return query(role, &CInputBase::isFirstPush); }
bool CKeyConfig::isReleased(int role) { return query(role, &CInputBase::isReleased); }
bool CKeyConfig::isDecided(int role) { return query(role, &CInputBase::isDecided); }

CSolvaneKeyConfig::CSolvaneKeyConfig(CInputBase& input) : CKeyConfig(input) { setDefaults(); }

void CSolvaneKeyConfig::setDefaults() {
    clear();
    for (const TDefaultRole& r : DefaultRoles()) {
        for (int code : r.codes) addKey(r.role, code);
    }
}

// Alt is checked before Enter is asked. When the role contains Enter and Alt+Enter is decided, the
// whole role answers false, even if another of its codes is decided.
bool CSolvaneKeyConfig::isDecided(int role) {
    const CODES* set = nullptr;
    auto it = roles().find(role);
    if (it != roles().end()) set = &it->second;
    if (set && set->count(CInputBase::CODE_ENTER) && input().isDown(CInputBase::CODE_ALT) &&
        input().isDecided(CInputBase::CODE_ENTER)) {
        return false;
    }
    return CKeyConfig::isDecided(role);
}

// The layout is field 1, the role count, then for each role its id, its code count and its codes,
// all as int32. Wheel bindings are not written.
void CSolvaneKeyConfig::save(CSerializer& s) const {
    s.putField(1);
    s.put(static_cast<int32_t>(roles().size()));
    for (const auto& [role, set] : roles()) {
        s.put(static_cast<int32_t>(role));
        s.put(static_cast<int32_t>(set.size()));
        for (int code : set) s.put(static_cast<int32_t>(code));
    }
}

void CSolvaneKeyConfig::load(CSerializer& s) {
    // Defaults come first, so a missing field leaves the defaults with no damage flag, and an
    // early return on damage leaves the defaults with the flag set.
    setDefaults();
    m_loadDamaged = false;
    if (!s.getField(1)) return;
    CBinaryStream& in = s.stream();
    // Every count is checked against what a sound save can hold and against the bytes left, so a
    // damaged field cannot make the reader allocate or loop beyond the stream.
    int32_t count = 0;
    // Here readInt32 answers true on failure. Each role needs at least 8 bytes (its id and count),
    // so a count of 3 with 20 bytes left, 24 > 20, is damaged.
    if (in.readInt32(count) || count < 0 || static_cast<size_t>(count) > MAX_ROLES ||
        static_cast<size_t>(count) * 8 > in.remaining()) {
        m_loadDamaged = true;
        return;
    }
    std::map<int, CODES> loaded;
    for (int32_t i = 0; i < count; ++i) {
        int32_t role = 0;
        int32_t n = 0;
        if (in.readInt32(role) || in.readInt32(n) || n < 0 || n > CInputBase::CODE_COUNT ||
            static_cast<size_t>(n) * 4 > in.remaining()) {
            m_loadDamaged = true;
            return;
        }
        // When a role id repeats in the stream, its set is cleared, so the later entry wins.
        CODES& set = loaded[role];
        set.clear();
        for (int32_t j = 0; j < n; ++j) {
            int32_t code = 0;
            if (in.readInt32(code)) {
                m_loadDamaged = true;
                return;
            }
            // The wheel flags are not part of the saved form, and a code outside 0-319 names no
            // input; neither may enter a set.
            if (CInputBase::validCode(code) && code != WHEEL_UP && code != WHEEL_DOWN) set.insert(code);
        }
    }
    // The wheel flags set by setDefaults survive, because setRoles replaces only the code sets.
    setRoles(std::move(loaded));
}

}  // namespace solvane
