// Shift_JIS ⇄ UTF-8 through iconv's "CP932": plain "SHIFT_JIS" rejects the NEC and IBM characters
// that Windows games use everywhere (circled digits, ～, ∥).
#include "file/TextEncoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>

namespace solvane::TextEncoding {

namespace {

// One pair of conversion descriptors per thread: iconv_t keeps state, and movie threads may log.
class CConverters {
public:
    CConverters() : m_toUtf8(iconv_open("UTF-8", "CP932")), m_toSjis(iconv_open("CP932", "UTF-8")) {}
    ~CConverters() {
        if (m_toUtf8 != BAD) iconv_close(m_toUtf8);
        if (m_toSjis != BAD) iconv_close(m_toSjis);
    }
    CConverters(const CConverters&) = delete;
    CConverters& operator=(const CConverters&) = delete;

    static CConverters& Get() {
        thread_local CConverters converters;
        return converters;
    }

    static inline const iconv_t BAD = reinterpret_cast<iconv_t>(-1);
    iconv_t m_toUtf8 = BAD;
    iconv_t m_toSjis = BAD;
};

// Length of the well-formed UTF-8 character at p (no overlong forms, surrogates or values past
// U+10FFFF), or 0 when the bytes there are not one.
size_t Utf8Length(const char* p, size_t remain) {
    const uint8_t* u = reinterpret_cast<const uint8_t*>(p);
    if (remain == 0) return 0;
    if (u[0] < 0x80) return 1;
    size_t n = 0;
    uint32_t min = 0, cp = 0;
    if ((u[0] & 0xE0) == 0xC0) {
        n = 2, min = 0x80, cp = u[0] & 0x1F;
    } else if ((u[0] & 0xF0) == 0xE0) {
        n = 3, min = 0x800, cp = u[0] & 0x0F;
    } else if ((u[0] & 0xF8) == 0xF0) {
        n = 4, min = 0x10000, cp = u[0] & 0x07;
    } else {
        return 0;
    }
    if (remain < n) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((u[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (u[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

// Bytes to skip after a sequence the target cannot take: the whole character when the source is
// well-formed UTF-8 (so one unmappable character gives one replacement), else the single byte.
size_t SkipLength(bool fromUtf8, const char* p, size_t remain) {
    if (!fromUtf8) return 1;
    const size_t n = Utf8Length(p, remain);
    return n == 0 ? 1 : n;
}

// Converts `in`; with `replacement` null the first bad sequence fails the whole conversion.
bool Convert(iconv_t cd, bool fromUtf8, std::string_view in, std::string& out, const char* replacement) {
    out.clear();
    if (cd == CConverters::BAD) {
        if (!replacement) return true;
        for (char c : in) {
            if (static_cast<uint8_t>(c) < 0x80) {
                out += c;
            } else {
                out += replacement;
            }
        }
        return false;
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    out.resize(in.size() * 2 + 16);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    size_t used = 0;
    while (srcLeft > 0) {
        char* dst = out.data() + used;
        size_t dstLeft = out.size() - used;
        const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        used = out.size() - dstLeft;
        if (r != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // EILSEQ (invalid or unmappable) or EINVAL (a character cut off at the end).
        if (!replacement) {
            out.clear();
            return true;
        }
        const size_t skip = SkipLength(fromUtf8, src, srcLeft);
        src += skip;
        srcLeft -= skip;
        out.resize(used);
        out += replacement;
        used = out.size();
        out.resize(used + srcLeft * 2 + 16);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(used);
    return false;
}

}  // namespace

namespace {
MULTIBYTE g_scriptMultibyte = MULTIBYTE::SHIFT_JIS;
}  // namespace

MULTIBYTE ScriptMultibyte() {
    return g_scriptMultibyte;
}

void SetScriptMultibyte(MULTIBYTE mode) {
    g_scriptMultibyte = mode;
}

bool SjisToUtf8(std::string_view in, std::string& out) {
    return Convert(CConverters::Get().m_toUtf8, false, in, out, nullptr);
}

bool Utf8ToSjis(std::string_view in, std::string& out) {
    return Convert(CConverters::Get().m_toSjis, true, in, out, nullptr);
}

std::string SjisToUtf8Lossy(std::string_view in) {
    std::string out;
    (void)Convert(CConverters::Get().m_toUtf8, false, in, out, "\xEF\xBF\xBD");
    return out;
}

std::string Utf8ToSjisLossy(std::string_view in) {
    std::string out;
    (void)Convert(CConverters::Get().m_toSjis, true, in, out, "?");
    return out;
}

std::string ScriptToUtf8Lossy(std::string_view in) {
    if (ScriptMultibyte() == MULTIBYTE::SHIFT_JIS) return SjisToUtf8Lossy(in);
    // A UTF-8 game's text is already UTF-8; broken sequences are still replaced so the log stays
    // valid UTF-8.
    std::string out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        const size_t n = Utf8Length(in.data() + i, in.size() - i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(in.data() + i, n);
            i += n;
        }
    }
    return out;
}

}  // namespace solvane::TextEncoding
