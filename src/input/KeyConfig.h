// Key roles: the numbered actions the interpreter asks about, each bound to a set of input codes
// and to the wheel; the engine's configuration with its default bindings and its saved form.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "file/Serializer.h"
#include "input/InputBase.h"

namespace solvane {

class CKeyConfig {
public:
    // The roles the interpreter asks about; scripts may bind any other number as well.
    enum ROLE {
        ROLE_ADVANCE = 0,       // a click wait goes on; cuts a transition or a video
        ROLE_RCLICK_OPEN = 1,   // the right-click script opens; cuts a video
        ROLE_RCLICK_CLOSE = 2,  // the right-click script is left
        ROLE_HIDE = 3,          // the message layers are hidden
        ROLE_SHOW = 4,          // and shown again
        ROLE_BACKLOG_OPEN = 5,
        ROLE_BACKLOG_CLOSE = 6,
        ROLE_BACKLOG_UP = 7,  // passed to the open backlog
        ROLE_BACKLOG_DOWN = 8,
        ROLE_AUTOMODE_ON = 9,
        ROLE_AUTOMODE_OFF_CLICK = 10,  // automode off, when a click stops it
        ROLE_AUTOMODE_OFF = 11,        // automode off, when a click does not stop it
        ROLE_COMMANDSKIP_ON = 12,
        ROLE_COMMANDSKIP_OFF = 13,
        ROLE_CONTROLSKIP = 14,  // skipping lasts while this role is held
        ROLE_AVOID_ON = 15,     // the cover screen
        ROLE_AVOID_OFF = 16,
    };
    // Roles a configuration holds at most; scripts and saves choose role numbers freely.
    static constexpr size_t MAX_ROLES = 1024;

    using CODES = std::set<int>;

    // The input object is not owned and must outlive the configuration.
    explicit CKeyConfig(CInputBase& input) : m_input(input) {}
    virtual ~CKeyConfig() = default;

    // 136 and 137 set the role's wheel flag; other codes in 0-319 join the role's set; codes
    // outside that range name no input and are ignored, as is a new role beyond MAX_ROLES.
    void addKey(int role, int code);
    // Clears the role and its wheel flags, then adds each code of a comma-separated list of decimal
    // codes (entries that are not numbers are skipped). An empty list leaves the role cleared.
    void replaceRole(int role, const std::string& keys);
    void clear();

    // Role queries: true when the role's wheel code or any code of its set answers true.
    virtual bool isPushed(int role);
    virtual bool isDown(int role);
    virtual bool isFirstPush(int role);
    virtual bool isReleased(int role);
    virtual bool isDecided(int role);

    const std::map<int, CODES>& roles() const { return m_codes; }
    CODES codes(int role) const;
    bool hasWheelUp(int role) const { return flag(m_wheelUp, role); }
    bool hasWheelDown(int role) const { return flag(m_wheelDown, role); }

    CInputBase& input() { return m_input; }

protected:
    using QUERY = bool (CInputBase::*)(int);
    bool query(int role, QUERY q);
    // Replaces the role → codes map whole; the wheel flags stay.
    void setRoles(std::map<int, CODES> codes);

private:
    static bool flag(const std::map<int, bool>& m, int role) {
        auto it = m.find(role);
        return it != m.end() && it->second;
    }
    bool roomFor(int role) const;

    CInputBase& m_input;
    std::map<int, CODES> m_codes;  // without 136 and 137
    std::map<int, bool> m_wheelUp;
    std::map<int, bool> m_wheelDown;
    std::set<int> m_known;  // every role of the three maps
};

class CSolvaneKeyConfig : public CKeyConfig, public ISerializable {
public:
    explicit CSolvaneKeyConfig(CInputBase& input);

    void setDefaults();

    // Alt+Enter switches the window mode, so it never counts as a decision for a role holding Enter.
    bool isDecided(int role) override;

    // Field 1: the role → codes map. Loading starts from the defaults; a damaged field leaves
    // them whole and sets loadDamaged().
    void save(CSerializer& s) const override;
    void load(CSerializer& s) override;
    bool loadDamaged() const { return m_loadDamaged; }

private:
    bool m_loadDamaged = false;
};

}  // namespace solvane
