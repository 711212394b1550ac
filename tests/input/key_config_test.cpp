// Key roles: default bindings, role queries, the keyconfig replacement and the saved form.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "input/FakeInputDevice.h"
#include "input/KeyConfig.h"
#include "input/SolvaneInput.h"

namespace solvane {
namespace {

// Members are built in declaration order, each from the one before it: the input from dev, the key
// configuration from the input.
class KeyConfigTest : public ::testing::Test {
protected:
    // Holds the given keys down for one fresh frame (all of them pushed this frame).
    void press(std::set<int> keys) {
        // The release frame is what turns a key held since the last case into a new push; each
        // update moves the clock 16 on.
        dev.keys.clear();
        in.update(now += 16);
        dev.keys = std::move(keys);
        in.update(now += 16);
    }

    CFakeInputDevice dev;
    CSolvaneInput in{dev};
    CSolvaneKeyConfig cfg{in};
    int64_t now = 0;
};

TEST_F(KeyConfigTest, DefaultBindings) {
    // any is the union of all default codes; roles 4 and 10 take all of them plus both wheel
    // directions.
    const std::vector<int> any = {1, 2, 13, 16, 17, 27, 32, 38, 40, 65, 139, 140, 143, 151, 152, 153, 154};
    struct TRole {
        int role;
        std::vector<int> codes;
        bool up, down;
    };
    const std::vector<TRole> want = {
        {0, {1, 13}, false, true},
        {1, {2, 27, 139}, false, false},
        {2, {2, 27, 139}, false, false},
        {3, {32, 154}, false, false},
        {4, any, true, true},
        {5, {38, 151}, true, false},
        {6, {2, 27, 139}, false, false},
        {7, {38, 151}, true, false},
        {8, {40, 153}, false, true},
        {9, {65, 143}, false, false},
        {10, any, true, true},
        {11, {2, 16, 17, 27, 32, 38, 40, 65, 139, 140, 143, 151, 152, 153, 154}, true, false},
        {12, {16, 152}, false, false},
        {13, {1, 2, 13, 16, 17, 27, 32, 38, 40, 65, 139, 151, 153, 154}, true, true},
        {14, {17}, false, false},
    };
    // Fifteen default roles, 0 to 14; codes come back in ascending order, and role 15 has no flag.
    EXPECT_EQ(cfg.roles().size(), want.size());
    for (const TRole& r : want) {
        const auto codes = cfg.codes(r.role);
        EXPECT_EQ(std::vector<int>(codes.begin(), codes.end()), r.codes) << "role " << r.role;
        EXPECT_EQ(cfg.hasWheelUp(r.role), r.up) << "role " << r.role;
        EXPECT_EQ(cfg.hasWheelDown(r.role), r.down) << "role " << r.role;
    }
    EXPECT_FALSE(cfg.hasWheelUp(15));
}

TEST_F(KeyConfigTest, RoleZeroIsDecidedByLeftClickEnterOrWheelDownButNotAltEnter) {
    struct TCase {
        const char* what;
        std::set<int> keys;
        int wheel;
        bool decided;
    };
    // Alt (18) held with Enter blocks role 0's decision even when a left click arrives in the same
    // frame, but Alt with a click alone still decides.
    const std::vector<TCase> cases = {
        {"left click", {1}, 0, true},
        {"Enter", {13}, 0, true},
        {"wheel down", {}, -1, true},
        {"wheel up", {}, 1, false},
        {"Space", {32}, 0, false},
        {"Alt+Enter", {18, 13}, 0, false},
        {"Alt+Enter with a click in the same frame", {18, 13, 1}, 0, false},
        {"Alt+click", {18, 1}, 0, true},
    };
    for (const TCase& c : cases) {
        press(c.keys);
        in.onWheel(c.wheel);
        EXPECT_EQ(cfg.isDecided(0), c.decided) << c.what;
        in.onWheel(0);
        in.isPushed(136);  // drop an unread notch before the next case
    }
    // Enter held with Alt pressed later: Enter is no longer decided, so the rule does not apply and
    // neither does a decision.
    press({13});
    dev.keys.insert(18);
    in.update(now += 16);
    EXPECT_FALSE(cfg.isDecided(0));
    EXPECT_TRUE(cfg.isDown(0));
}

TEST_F(KeyConfigTest, DownFollowsHeldKeysAndAWheelNotchBelongsToTheFirstRoleReadingIt) {
    // Ctrl (17) held over several frames keeps role 14 down but not decided, and role 12, bound to
    // 16 and 152, is untouched.
    press({17});
    in.update(now += 16);
    in.update(now += 16);
    EXPECT_TRUE(cfg.isDown(14));
    EXPECT_FALSE(cfg.isDecided(14));
    EXPECT_FALSE(cfg.isDown(12));

    press({});
    // Role 8 is bound to wheel down; its read consumes the notch, so role 0, also on wheel down,
    // finds nothing.
    in.onWheel(-1);
    EXPECT_TRUE(cfg.isDecided(8));
    EXPECT_FALSE(cfg.isDecided(0)) << "role 8 took the notch";
}

TEST_F(KeyConfigTest, ReplaceRoleSetsCodesAndWheelFlagsAndIgnoresWhatNamesNoInput) {
    // Spaces are trimmed; x, 400, -5, the overflowing number and the empty field after the last
    // comma are skipped; 136 and 137 set the up and down flags instead of codes.
    cfg.replaceRole(0, " 65, 13 ,136,x,400,-5,319,99999999999999999999,137,");
    const auto codes = cfg.codes(0);
    EXPECT_EQ(std::vector<int>(codes.begin(), codes.end()), (std::vector<int>{13, 65, 319}));
    EXPECT_TRUE(cfg.hasWheelUp(0));
    EXPECT_TRUE(cfg.hasWheelDown(0));

    // An empty list clears codes and both flags, so even a left click no longer decides role 0.
    cfg.replaceRole(0, "");
    EXPECT_TRUE(cfg.codes(0).empty());
    EXPECT_FALSE(cfg.hasWheelDown(0));
    press({1});
    EXPECT_FALSE(cfg.isDecided(0));

    cfg.replaceRole(-7, "300");  // any role number the script chooses, controller codes too
    EXPECT_EQ(cfg.codes(-7).count(300), 1u);

    // New roles stop being made once the map holds MAX_ROLES, but an existing role still takes
    // codes.
    for (int role = 100; role < 100 + 2000; ++role) cfg.addKey(role, 65);
    EXPECT_EQ(cfg.roles().size(), CKeyConfig::MAX_ROLES);
    cfg.addKey(5, 66);
    EXPECT_EQ(cfg.codes(5).count(66), 1u) << "a known role still takes codes at the limit";
}

// Writes field 1 as raw int32 values, to build damaged key configurations.
class CRawField : public ISerializable {
public:
    // Stores the values as given, with no counts checked, so a test can hand load any layout of
    // field 1.
    explicit CRawField(std::vector<int32_t> v) : m_values(std::move(v)) {}
    void save(CSerializer& s) const override {
        s.putField(1);
        for (int32_t v : m_values) s.put(v);
    }
    void load(CSerializer&) override {}

private:
    std::vector<int32_t> m_values;
};

// Writes the object as field 65 and returns the finished bytes, the field each load here reads
// with getObject(65).
CMemory Saved(const ISerializable& o) {
    CSerializer w;
    w.putObject(65, o);
    return w.finish();
}

TEST_F(KeyConfigTest, SavedFormIsTheRoleMapInAscendingOrder) {
    cfg.clear();
    cfg.replaceRole(9, "136");  // wheel flags are not stored
    cfg.replaceRole(7, "40,38,137");
    cfg.replaceRole(3, "5");
    const std::vector<uint8_t> bytes = Saved(cfg).toVector();
    // Role count 2, then role 3 with 1 code (5), then role 7 with 2 codes (38, 40); role 9, bound
    // only to a wheel, does not appear.
    const std::vector<int32_t> want = {2, 3, 1, 5, 7, 2, 38, 40};
    ASSERT_GE(bytes.size(), want.size() * 4);
    for (size_t i = 0; i < want.size(); ++i) {
        // Little-endian int32 at each offset; the top byte goes through uint32_t so the shift by
        // 24 never reaches an int's sign bit.
        const int32_t v = static_cast<int32_t>(bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 |
                                               static_cast<uint32_t>(bytes[4 * i + 3]) << 24);
        EXPECT_EQ(v, want[i]) << "int " << i;
    }
}

TEST_F(KeyConfigTest, LoadStartsFromTheDefaultsAndKeepsTheirWheelFlags) {
    cfg.replaceRole(0, "65,319");  // drops role 0's wheel-down flag
    cfg.replaceRole(20, "32,136");
    const CMemory saved = Saved(cfg);

    CSolvaneKeyConfig other(in);
    // These edits do not survive the load: role 30, absent from the save, disappears, and role 3
    // takes the saved 32 and 154.
    other.replaceRole(3, "1");
    other.replaceRole(30, "1");
    CSerializer r(saved, CSerializer::MODE_END_TABLE);
    r.getObject(65, other);
    EXPECT_FALSE(other.loadDamaged());
    EXPECT_EQ(other.roles(), cfg.roles());
    EXPECT_TRUE(other.hasWheelDown(0)) << "wheel flags come from a new configuration";
    // Role 20 gets no up flag even though 136 was given to it, as the defaults have no role 20.
    EXPECT_FALSE(other.hasWheelUp(20));
    EXPECT_EQ(other.codes(3), (CKeyConfig::CODES{32, 154}));
}

TEST_F(KeyConfigTest, DamagedOrOutOfRangeSavedFormsNeverReachTheRoles) {
    const std::map<int, CKeyConfig::CODES> defaults = CSolvaneKeyConfig(in).roles();
    struct TCase {
        const char* what;
        std::vector<int32_t> field;
        bool damaged;
        std::map<int, CKeyConfig::CODES> roles;  // when not damaged
    };
    // Counts that a sound save cannot hold, filled with as many bytes as they claim.
    std::vector<int32_t> tooManyRoles = {static_cast<int32_t>(CKeyConfig::MAX_ROLES) + 1};
    // MAX_ROLES + 1 pairs of role 0 with no codes follow, so the bytes suffice and only the limit
    // rejects it.
    for (size_t i = 0; i <= CKeyConfig::MAX_ROLES; ++i) tooManyRoles.insert(tooManyRoles.end(), {0, 0});
    // Role 0 claims 321 codes, all 13, and every one is present.
    std::vector<int32_t> tooManyCodes = {1, 0, 321};
    tooManyCodes.resize(tooManyCodes.size() + 321, 13);
    // In the first case role 0 lists six codes and keeps only 13 and 319; in the third, role 5's
    // twin 7s merge and role 1 comes after it.
    const std::vector<TCase> cases = {
        {"codes outside 0-319 and the wheel codes are dropped", {1, 0, 6, -1, 320, 136, 137, 13, 319}, false,
         {{0, {13, 319}}}},
        {"an empty map", {0}, false, {}},
        {"unordered roles and duplicate codes", {2, 5, 2, 7, 7, 1, 1, 65}, false, {{1, {65}}, {5, {7}}}},
        {"negative role count", {-1}, true, {}},
        {"role count beyond the bytes", {1000}, true, {}},
        {"role count beyond the limit", tooManyRoles, true, {}},
        {"negative code count", {1, 0, -3}, true, {}},
        {"code count beyond the bytes", {1, 0, 300, 13}, true, {}},
        {"code count beyond 320", tooManyCodes, true, {}},
    };
    for (const TCase& c : cases) {
        CSolvaneKeyConfig loaded(in);
        // Role 40, unknown to the defaults, shows that either outcome replaces the whole map.
        loaded.replaceRole(40, "1");
        CSerializer r(Saved(CRawField(c.field)), CSerializer::MODE_END_TABLE);
        r.getObject(65, loaded);
        EXPECT_EQ(loaded.loadDamaged(), c.damaged) << c.what;
        EXPECT_EQ(loaded.roles(), c.damaged ? defaults : c.roles) << c.what;
    }

    // A save without field 1 gives the defaults.
    CSolvaneKeyConfig loaded(in);
    loaded.clear();
    CSerializer w;
    // Only field 65 with one int is written, and load runs on the reader directly; with no field 1
    // it restores the defaults, even after clear, without reporting damage.
    w.putField(65);
    w.put(int32_t{0});
    CSerializer r(w.finish(), CSerializer::MODE_END_TABLE);
    loaded.load(r);
    EXPECT_FALSE(loaded.loadDamaged());
    EXPECT_EQ(loaded.roles(), defaults);
}

}  // namespace
}  // namespace solvane
