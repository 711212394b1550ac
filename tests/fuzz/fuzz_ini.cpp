// Fuzzes the ini reader: any bytes, read in each multibyte mode, then every value through every getter.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/Ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (solvane::MULTIBYTE mode :
         {solvane::MULTIBYTE::SHIFT_JIS, solvane::MULTIBYTE::EUC_JP, solvane::MULTIBYTE::UTF_8}) {
        solvane::CIni ini(mode);
        ini.parse(text);
        size_t total = 0;
        for (const auto& [section, keys] : ini.sections()) {
            for (const auto& [key, value] : keys) {
                total += ini.getString(section, key).size() + value.size();
                total += static_cast<size_t>(ini.getInt(section, key, 0) & 1);
                total += ini.getBool(section, key, false) ? 1 : 0;
                // Every stored value came from the text, so none can outgrow it.
                if (key.size() > size || value.size() > size) __builtin_trap();
            }
        }
        (void)ini.getString("WINDOWS", "WIDTH", "800");
        (void)ini.getInt("WINDOWS", "WIDTH", 800);
        (void)ini.getBool("", "", true);
        (void)total;
    }
    return 0;
}
