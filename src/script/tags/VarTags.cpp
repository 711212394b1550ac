// "var": setting a variable from an expression, and the string, array, encoding, time and file
// functions scripts reach through its "system" attribute.
#include <iconv.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "base/Multibyte.h"
#include "display/SolvaneLayer.h"
#include "file/SolvanePackFile.h"
#include "file/TextEncoding.h"
#include "font/FontCatalogue.h"
#include "platform/Platform.h"
#include "script/ScriptBlock.h"
#include "script/Solvane.h"
#include "script/TagTable.h"
#include "script/tags/Tags.h"
#include "stage/Stage.h"

namespace solvane {

using namespace tags;

namespace {

// Items an array operation makes or joins at most: each is a variable, and "implode" reads the
// count from a variable the script may have set to anything.
constexpr int32_t MAX_ARRAY_ITEMS = 1 << 20;
// Bytes a joined text may reach; a long delimiter repeated a million times would exhaust memory.
constexpr size_t MAX_JOINED_BYTES = size_t{64} << 20;
// Bytes read per step when a file's CRC is computed, so a large file is hashed through a 1 MiB
// buffer instead of being loaded whole.
constexpr size_t CRC_PIECE = 1048576;

// Script integers are 32-bit, so a size past INT32_MAX saturates instead of wrapping: a length of
// 3000000000 reads back as 2147483647, never as a negative number.
int32_t Clamp(size_t n) {
    return n > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(n);
}

// ---- Text conversions ----

const char* IconvName(std::string_view name) {
    // Only these four script names are known; any other gives nullptr, which ConvertEncoding
    // checks before Convert is reached, so iconv_open never receives a null name.
    if (name == "sjis") return "CP932";
    if (name == "euc") return "EUC-JP";
    if (name == "jis") return "ISO-2022-JP";
    if (name == "utf8") return "UTF-8";
    return nullptr;
}

// Picks the scanner that measures how long a character that failed to convert is. "jis" and "utf8"
// both fall to UTF_8 here, but Convert skips "jis" byte by byte before it consults the scanner.
MULTIBYTE ScannerFor(std::string_view name) {
    if (name == "sjis") return MULTIBYTE::SHIFT_JIS;
    if (name == "euc") return MULTIBYTE::EUC_JP;
    return MULTIBYTE::UTF_8;
}

// Converts between two encodings; a character that cannot be read or written becomes "?" in the
// target (written through the converter, so a stateful target such as ISO-2022-JP stays valid).
// True when the converter cannot be made.
[[nodiscard]] bool Convert(std::string_view fromName, std::string_view toName, std::string_view in,
                           std::string& out) {
    out.clear();
    iconv_t cd = iconv_open(IconvName(toName), IconvName(fromName));
    // iconv_open reports failure as (iconv_t)-1, not as a null handle.
    if (cd == reinterpret_cast<iconv_t>(-1)) return true;
    // ISO-2022-JP switches character sets with escape sequences, so a byte cannot be measured
    // alone and a bad one is skipped a single byte at a time.
    const bool byteWise = fromName == "jis";
    const MULTIBYTE scanner = ScannerFor(fromName);
    char buffer[4096];
    // iconv's POSIX signature takes char**; the input bytes are only read through it.
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    // Appends whatever the last iconv call wrote, so the 4096-byte buffer can be reused for each
    // pass however long the output grows.
    auto drain = [&](char* end) { out.append(buffer, static_cast<size_t>(end - buffer)); };
    while (left > 0) {
        char* dst = buffer;
        size_t room = sizeof buffer;
        // iconv advances src, left, dst and room as it works, so after the call src points at the
        // first byte it did not convert.
        const size_t r = iconv(cd, &src, &left, &dst, &room);
        drain(dst);
        // A full output buffer (E2BIG) has just been drained and simply needs another pass. Any
        // other error (an invalid or truncated sequence) falls through to replacing one character.
        if (r != static_cast<size_t>(-1) || errno == E2BIG) continue;
        // The character that failed goes whole: one "?" stands for it. A UTF-8 lead byte counts
        // only the continuation bytes that really follow it.
        size_t skip = 1;
        if (byteWise) {
            skip = 1;
        } else if (scanner == MULTIBYTE::UTF_8) {
            // Continuation bytes have the form 10xxxxxx. A lead byte E3 followed by 81 82 gives
            // skip 3; a lead byte cut off at the end counts only the bytes that are there.
            while (skip < left && (static_cast<unsigned char>(src[skip]) & 0xC0) == 0x80)
                ++skip;
        } else {
            // Shift_JIS and EUC-JP characters are measured by the scanner from the bytes that
            // remain.
            skip = CharLength(scanner, src, left);
        }
        src += skip;
        left -= skip;
        // The "?" goes through the same converter, so it comes out in the target encoding; if even
        // that cannot be written, the pass adds nothing.
        char question[] = "?";
        char* q = question;
        size_t qLeft = 1;
        dst = buffer;
        room = sizeof buffer;
        (void)iconv(cd, &q, &qLeft, &dst, &room);
        drain(dst);
    }
    // Calling iconv with null input emits any shift sequence needed to return to the initial
    // state, so a stateful output ends cleanly.
    char* dst = buffer;
    size_t room = sizeof buffer;
    (void)iconv(cd, nullptr, nullptr, &dst, &room);  // back to the initial shift state
    drain(dst);
    iconv_close(cd);
    return false;
}

// Encodes one code point as UTF-8; its only caller passes values up to U+10FFFF that are not
// surrogates. For example, U+3042 becomes E3 81 82.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Gives -1 for a byte that is not a hexadecimal digit; callers treat any negative value as "not a
// digit".
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "&#65;" and "&#x41;" become their characters. A reference to no character (a surrogate, a
// value past U+10FFFF) or to NUL, which would cut the text short wherever it is used as a C
// string, stays as written.
std::string CharacterReferences(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        if (s[i] == '&' && i + 1 < s.size() && s[i + 1] == '#') {
            size_t j = i + 2;
            const bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
            if (hex) ++j;
            // Marks where the digits begin, so that j > digits below means at least one digit was
            // read; "&#;" and "&#x;" are copied unchanged.
            const size_t digits = j;
            uint32_t cp = 0;
            bool tooLarge = false;
            for (; j < s.size(); ++j) {
                // Without "x" only decimal digits count, so "&#1a;" stops at "a" and fails the ';'
                // test.
                const int d = hex ? HexValue(s[j]) : (s[j] >= '0' && s[j] <= '9' ? s[j] - '0' : -1);
                if (d < 0) break;
                cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(d);
                // Saturating keeps cp from overflowing uint32_t on a very long run of digits.
                if (cp > 0x10FFFF) {
                    tooLarge = true;
                    cp = 0x110000;  // stays above the limit without overflowing
                }
            }
            // The reference must end in ';': "&#x41;" becomes "A" and i jumps past the ';', while
            // "&#65" without it is copied byte by byte.
            if (j > digits && j < s.size() && s[j] == ';' && !tooLarge && cp != 0 &&
                !(cp >= 0xD800 && cp <= 0xDFFF)) {
                AppendUtf8(out, cp);
                i = j + 1;
                continue;
            }
        }
        // Any other byte, including each byte of a multibyte character, is copied as it is.
        out += s[i++];
    }
    return out;
}

// Keeps the RFC 3986 unreserved characters and writes each other byte as %XX in upper case, so a
// space becomes %20 and a three-byte UTF-8 character becomes three escapes.
std::string UrlEncode(std::string_view s) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (char c : s) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' ||
            u == '.' || u == '_' || u == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

// A "%" without two hexadecimal digits after it is kept as it is.
std::string UrlDecode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Form encoding writes spaces as '+', so '+' decodes to a space.
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
            // "%41" gives the single byte 'A', and i then skips the two digits.
            out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Standard Base64 with '=' padding: every three bytes become four characters. The two bytes "Ma"
// give "TWE=".
std::string Base64(const unsigned char* data, size_t n) {
    static const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Reserves the exact output length; for example, a 20-byte SHA-1 digest gives (20 + 2) / 3 * 4
    // = 28 characters.
    out.reserve((n + 2) / 3 * 4);
    for (size_t i = 0; i < n; i += 3) {
        const uint32_t a = data[i];
        const uint32_t b = i + 1 < n ? data[i + 1] : 0;
        const uint32_t c = i + 2 < n ? data[i + 2] : 0;
        const uint32_t v = (a << 16) | (b << 8) | c;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=';
        out += i + 2 < n ? kAlphabet[v & 63] : '=';
    }
    return out;
}

// Encodes the bytes of a text as they are, with no change of encoding.
std::string Base64(std::string_view s) {
    return Base64(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// ---- Dates ----

// Replaces the first long form with the zero-padded value, or else the first short form with the
// plain one.
void ReplaceField(std::string& format, const char* longForm, const char* shortForm, int value, int width) {
    // Sixteen bytes hold any int printed by either format.
    char text[16];
    size_t at = format.find(longForm);
    if (at != std::string::npos) {
        // "%0*d" pads to width, so 7 with width 2 becomes "07".
        std::snprintf(text, sizeof text, "%0*d", width, value);
        format.replace(at, std::char_traits<char>::length(longForm), text);
        return;
    }
    // Only the first occurrence of a form is replaced.
    if (!shortForm) return;
    at = format.find(shortForm);
    if (at == std::string::npos) return;
    std::snprintf(text, sizeof text, "%d", value);
    format.replace(at, std::char_traits<char>::length(shortForm), text);
}

// Fills a format with a time: "yyyy"/"yy" for the year, then "MM"/"M", "dd"/"d", "hh"/"h",
// "mm"/"m" and "ss"/"s". Month and minute are told apart only by letter case. With hour 9 and
// minute 5, "h:m" gives "9:5" and "hh:mm" gives "09:05".
std::string FormatTime(std::string format, const std::tm& t) {
    const int year = t.tm_year + 1900;
    // "yyyy" is tested first so that "yy" never replaces only half of it; "yy" gives the year
    // modulo 100 padded to two digits.
    if (format.find("yyyy") != std::string::npos)
        ReplaceField(format, "yyyy", nullptr, year, 4);
    else
        ReplaceField(format, "yy", nullptr, year % 100, 2);
    ReplaceField(format, "MM", "M", t.tm_mon + 1, 2);
    ReplaceField(format, "dd", "d", t.tm_mday, 2);
    ReplaceField(format, "hh", "h", t.tm_hour, 2);
    ReplaceField(format, "mm", "m", t.tm_min, 2);
    ReplaceField(format, "ss", "s", t.tm_sec, 2);
    return format;
}

// ---- The operations ----

using OPERATION = void (*)(CSolvane& engine, const CScriptBlock& block, const std::string& name);

// With the "local" flag only the innermost local scope is searched, and no local scope at all
// gives 0; otherwise the ordinary lookup decides. The result is 1 or 0.
void VarExist(CSolvane& engine, const CScriptBlock& block, const std::string& name) {
    const std::string_view target = block.get("target");
    bool exists = false;
    if (CAttributes(block).flag("local")) {
        const CSolvaneVariables* local = engine.variables().topLocal();
        exists = local && local->variables().find(target) != local->variables().end();
    } else {
        exists = engine.variables().find(target) != nullptr;
    }
    SetInteger(engine, name, exists ? 1 : 0);
}

void Delete(CSolvane& engine, const CScriptBlock& /*block*/, const std::string& name) {
    // No name clears a whole play ("new game"); the player's settings in "s." stay.
    engine.variables().remove(name);
}

// Only the count is reset; items already stored as name.0, name.1 and so on are left in place.
void Array(CSolvane& engine, const CScriptBlock& /*block*/, const std::string& name) {
    if (!name.empty()) engine.variables().setInteger(name + ".size", 0);
}

// With both bounds the value from random16 is folded into [min, max] as low + r % (high - low +
// 1); min 1 and max 6 give 1 + r % 6. The 64-bit span cannot overflow for any pair of 32-bit
// bounds. With either bound missing, the raw value is stored.
void Random(CSolvane& engine, const CScriptBlock& block, const std::string& name) {
    if (block.has("min") && block.has("max")) {
        const int64_t low = Integer(block.get("min"));
        const int64_t high = Integer(block.get("max"));
        if (high < low) {
            Report(engine, block, kBadParameter);
            return;
        }
        const int64_t r = engine.random16();
        SetInteger(engine, name, static_cast<int32_t>(low + r % (high - low + 1)));
        return;
    }
    SetInteger(engine, name, static_cast<int32_t>(engine.random16()));
}

// Counts bytes, not characters.
void Length(CSolvane& engine, const CScriptBlock& block, const std::string& name) {
    SetInteger(engine, name, Clamp(block.get("source").size()));
}

// Gives the byte offset of the first match, or -1 if there is none; an empty search string matches
// at 0.
void Find(CSolvane& engine, const CScriptBlock& block, const std::string& name) {
    const size_t at = block.get("source").find(block.get("string"));
    SetInteger(engine, name, at == std::string_view::npos ? -1 : Clamp(at));
}

// Positions and lengths count bytes. With a 5-byte source, position 3 and length 2 succeed, while
// position 3 and length 3 report kSubstrTooLong.
void Substr(CSolvane& engine, const CScriptBlock& block, const std::string& name) {
    const std::string_view source = block.get("source");
    const int32_t position = Integer(block.get("position"));
    const int32_t length = Integer(block.get("length"));
    if (position < 0 || length < 0) {
        Report(engine, block, kSubstrNegative);
        return;
    }
    // 64-bit, so two large values cannot wrap around to a small sum.
    if (int64_t{position} + int64_t{length} > static_cast<int64_t>(source.size())) {
        Report(engine, block, kSubstrTooLong);
        return;
    }
    SetString(engine, name, source.substr(static_cast<size_t>(position), static_cast<size_t>(length)));
}

// Joins the items source.0 to source.(size-1), read through the source.size variable, with "," by
// default: size 3 with a, b and c gives "a,b,c". A size of zero or less gives an empty text.
void Implode(CSolvane& engine, const CScriptBlock& block, const std::string& name) {
    if (!block.has("source")) return;
    const std::string source(block.get("source"));
    const std::string_view delimiter =
        block.has("delimiter") ? block.get("delimiter") : std::string_view(",");
    const int32_t size = engine.variables().getInteger(source + ".size");
    if (size > MAX_ARRAY_ITEMS) {
        Report(engine, block, kBadParameter);
        return;
    }
    std::string out;
    for (int32_t i = 0; i < size; ++i) {
        if (i > 0) out += delimiter;
        out += engine.variables().getString(source + "." + std::to_string(i));
        // Checked after each append, so the join stops as soon as it first passes the limit rather
        // than after building the whole text.
        if (out.size() > MAX_JOINED_BYTES) {
            Report(engine, block, kBadParameter);
            return;
        }
    }
    SetString(engine, name, out);
}

// Splits source into name.0, name.1 and so on, plus name.size. Every single-byte character in
// "delimiter" separates items, and an escape character makes the next character plain text.
// "a\,b,c" gives "a,b" and "c" with size 2, an empty source gives one empty item, and two
// delimiters in a row give an empty item between them.
void Explode(CSolvane& engine, const CScriptBlock& block, const std::string& name) {
    if (!block.has("source") || name.empty()) return;
    const std::string_view source = block.get("source");
    const std::string_view delimiter =
        block.has("delimiter") ? block.get("delimiter") : std::string_view(",");
    const std::string_view escape = block.has("escape") ? block.get("escape") : std::string_view("\\");
    const MULTIBYTE mode = engine.encoding();
    // Only single-byte characters separate or escape; a multibyte character is always text.
    auto single = [mode](std::string_view set, char c) {
        for (size_t i = 0; i < set.size();) {
            const size_t n = CharLength(mode, set.data() + i, set.size() - i);
            if (n == 1 && set[i] == c) return true;
            i += n;
        }
        return false;
    };
    std::vector<std::string> items(1);
    for (size_t i = 0; i < source.size();) {
        size_t n = CharLength(mode, source.data() + i, source.size() - i);
        // The escape is tested first, so a character found in both sets escapes. An escape at the
        // very end of the source is dropped.
        if (n == 1 && single(escape, source[i])) {
            ++i;
            if (i >= source.size()) break;
            n = CharLength(mode, source.data() + i, source.size() - i);
            items.back().append(source.data() + i, n);
        } else if (n == 1 && single(delimiter, source[i])) {
            // The count is checked before an item is added, so items never exceeds
            // MAX_ARRAY_ITEMS.
            if (items.size() >= static_cast<size_t>(MAX_ARRAY_ITEMS)) {
                Report(engine, block, kBadParameter);
                return;
            }
            items.emplace_back();
        } else {
            items.back().append(source.data() + i, n);
        }
        i += n;
    }
    // Items past the new size that are left from an earlier, longer array are not removed, only no
    // longer counted.
    for (size_t k = 0; k < items.size(); ++k)
        engine.variables().setString(name + "." + std::to_string(k), items[k]);
    engine.variables().setInteger(name + ".size", static_cast<int32_t>(items.size()));
}

// Both names are validated before Convert runs, so it never sees an unknown name. The bytes are
// stored in the target encoding as iconv produced them; a converter the system cannot make is
// logged at level 1 instead of reported as a script error.
void ConvertEncoding(CSolvane& engine, const CScriptBlock& block, const std::string& name) {
    if (!block.has("from") || !block.has("to")) {
        Report(engine, block, kEncodingMissing);
        return;
    }
    const std::string_view from = block.get("from");
    const std::string_view to = block.get("to");
    if (!IconvName(to)) {
        Report(engine, block, kEncodingBadTo);
        return;
    }
    if (!IconvName(from)) {
        Report(engine, block, kEncodingBadFrom);
        return;
    }
    std::string out;
    if (Convert(from, to, block.get("source"), out)) {
        const std::string where = Where(engine, block);
        engine.log(1, "%svar convert_encoding: the system has no converter for these encodings",
                   where.c_str());
        return;
    }
    SetString(engine, name, out);
}

void ToUtf8(CSolvane& engine, const CScriptBlock& block, const std::string& name) {
    SetString(engine, name, TextEncoding::SjisToUtf8Lossy(block.get("source")));
}

void ToSjis(CSolvane& engine, const CScriptBlock& block, const std::string& name) {
    SetString(engine, name, TextEncoding::Utf8ToSjisLossy(block.get("source")));
}

void CharacterReferenceToUtf8(CSolvane& engine, const CScriptBlock& block, const std::string& name) {
    SetString(engine, name, CharacterReferences(block.get("source")));
}

void UrlEncodeOp(CSolvane& engine, const CScriptBlock& block, const std::string& name) {
    SetString(engine, name, UrlEncode(block.get("source")));
}

void UrlDecodeOp(CSolvane& engine, const CScriptBlock& block, const std::string& name) {
    SetString(engine, name, UrlDecode(block.get("source")));
}

void Base64Encode(CSolvane& engine, const CScriptBlock& block, const std::string& name) {
    SetString(engine, name, Base64(block.get("source")));
}

// Stores the Base64 of HMAC-SHA1(key, message): a 20-byte digest, hence 28 characters.
void HmacSha1Base64(CSolvane& engine, const CScriptBlock& block, const std::string& name) {
    const std::string_view key = block.get("key");
    const std::string_view message = block.get("message");
    // The library takes the key length as an int, so a longer key is refused before the cast could
    // wrap.
    if (key.size() > static_cast<size_t>(INT_MAX)) {
        Report(engine, block, kBadParameter);
        return;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // An empty view may hold no pointer at all, which the library takes for a missing key.
    static const char kEmpty[1] = {0};
    const char* keyBytes = key.empty() ? kEmpty : key.data();
    const char* messageBytes = message.empty() ? kEmpty : message.data();
    // HMAC returns null on failure, and digest is then left unused.
    if (!HMAC(EVP_sha1(), keyBytes, static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(messageBytes), message.size(), digest, &length)) {
        Report(engine, block, kBadParameter);
        return;
    }
    SetString(engine, name, Base64(digest, length));
}

// Writes six fields under name from the local time; the month is shifted from tm's 0-11 to 1-12
// and the year from years since 1900 to the full year.
void Date(CSolvane& engine, const CScriptBlock& /*block*/, const std::string& name) {
    if (name.empty()) return;
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    // localtime_r fills the caller's tm instead of a shared static buffer.
    localtime_r(&now, &t);
    CSolvaneVariables& v = engine.variables();
    v.setInteger(name + ".year", t.tm_year + 1900);
    v.setInteger(name + ".month", t.tm_mon + 1);
    v.setInteger(name + ".day", t.tm_mday);
    v.setInteger(name + ".hour", t.tm_hour);
    v.setInteger(name + ".minute", t.tm_min);
    v.setInteger(name + ".second", t.tm_sec);
}

void UnixTime(CSolvane& engine, const CScriptBlock& /*block*/, const std::string& name) {
    // Seconds since the epoch, cast to the 32-bit script integer.
    SetInteger(engine, name, static_cast<int32_t>(std::time(nullptr)));
}

void Os(CSolvane& engine, const CScriptBlock& /*block*/, const std::string& name) {
    // Scripts test for this name; the game runs as it does on its original platform.
    SetString(engine, name, "windows");
}

// The logical screen; 0 in runs without pictures.
void ScreenWidth(CSolvane& engine, const CScriptBlock& /*block*/, const std::string& name) {
    SetInteger(engine, name, engine.stage() ? engine.stage()->GetLogicalWidth() : 0);
}

void ScreenHeight(CSolvane& engine, const CScriptBlock& /*block*/, const std::string& name) {
    SetInteger(engine, name, engine.stage() ? engine.stage()->GetLogicalHeight() : 0);
}

// ---- Layers ----

// Layers listed by one query at most: every one makes eleven variables.
constexpr size_t MAX_LISTED_LAYERS = 65536;

// A NaN fails both comparisons and gives 0, while values outside the int32 range saturate.
// Rounding matters: 160 / 255 * 255 can come out as 159.99..., which truncation would read back as
// 159.
int32_t Whole(double v) {
    // Rounded, so that a value a script set (alpha 160 is kept as 160 / 255) reads back the same.
    if (!(v > INT32_MIN && v < INT32_MAX)) return v > 0 ? INT32_MAX : (v < 0 ? INT32_MIN : 0);
    return static_cast<int32_t>(std::lround(v));
}

// The properties of one layer as the script gave them: opacity 0-255, scales in percent.
void WriteLayerInfo(CSolvane& engine, const std::string& prefix, const ILayer& layer) {
    // For a layer set that has a pending body, the properties are read from that body; any other
    // layer is read itself.
    const auto* set = dynamic_cast<const CLayerSet*>(&layer);
    const IDisplayObject& body =
        set && set->GetPendingBody() ? *set->GetPendingBody() : static_cast<const IDisplayObject&>(layer);
    SetInteger(engine, prefix + ".left", Whole(body.GetLeft()));
    SetInteger(engine, prefix + ".top", Whole(body.GetTop()));
    SetInteger(engine, prefix + ".width", Whole(body.GetWidth()));
    SetInteger(engine, prefix + ".height", Whole(body.GetHeight()));
    // Opacity is held as 0-1 and scales as factors, so 1.5 is reported as 150 and full opacity as
    // 255.
    SetInteger(engine, prefix + ".alpha", Whole(body.GetAlpha() * 255.0));
    SetInteger(engine, prefix + ".xscale", Whole(body.GetXScale() * 100.0));
    SetInteger(engine, prefix + ".yscale", Whole(body.GetYScale() * 100.0));
    SetInteger(engine, prefix + ".rotate", Whole(body.GetRotate()));
    SetInteger(engine, prefix + ".layermode", body.GetLayerMode());
    SetInteger(engine, prefix + ".visible", body.GetVisible() ? 1 : 0);
}

// The pending tree below `set` in drawing order, parents before their children.
void ListLayers(const CLayerSet& set, const std::string& path, int depth,
                std::vector<std::pair<std::string, const ILayer*>>& out) {
    // The depth limit bounds the recursion on a deep tree.
    if (depth >= CLayerSet::MAX_PATH_DEPTH) return;
    for (const auto& [name, child] : set.GetPendingChildren()) {
        // A null child or a full list ends this level; enclosing levels stop at their next child
        // when the list is full.
        if (!child || out.size() >= MAX_LISTED_LAYERS) return;
        // Paths join names with '.', so child "b" of "a" is listed as "a.b".
        std::string childPath = path.empty() ? name : path + "." + name;
        out.emplace_back(childPath, child.get());
        if (const auto* childSet = dynamic_cast<const CLayerSet*>(child.get()))
            ListLayers(*childSet, childPath, depth + 1, out);
    }
}

// With "id", only that layer is written under name, and "!" or an id that finds nothing writes
// nothing. Without "id", every layer is listed with name.size; "style=map" keys each entry by its
// path instead of its index, so name "L" and layer "bg.ch" give "L.bg.ch.left" instead of
// "L.0.left". Each entry also gets ".id".
void GetLayerInfo(CSolvane& engine, const CScriptBlock& block, const std::string& name) {
    if (!engine.stage() || !engine.stage()->GetRoot()) return;
    const CSolvaneLayer& root = *engine.stage()->GetRoot();
    std::string_view id;
    if (block.find("id", id)) {
        if (LayerPtr layer = id == "!" ? nullptr : root.FindLayer(id)) WriteLayerInfo(engine, name, *layer);
        return;
    }
    std::vector<std::pair<std::string, const ILayer*>> layers;
    ListLayers(root, std::string(), 0, layers);
    const bool map = block.get("style") == "map";
    SetInteger(engine, name + ".size", Clamp(layers.size()));
    for (size_t k = 0; k < layers.size(); ++k) {
        const std::string prefix = name + "." + (map ? layers[k].first : std::to_string(k));
        SetString(engine, prefix + ".id", layers[k].first);
        WriteLayerInfo(engine, prefix, *layers[k].second);
    }
}

void Fullscreen(CSolvane& engine, const CScriptBlock& /*block*/, const std::string& name) {
    // 1 or 0 from the host window.
    SetInteger(engine, name, engine.host().isFullscreen() ? 1 : 0);
}

void Minimize(CSolvane& engine, const CScriptBlock& /*block*/, const std::string& name) {
    SetInteger(engine, name, engine.host().isMinimized() ? 1 : 0);
}

// With "save", each candidate path in the save folder is tried and a refused name gives 0.
// Otherwise the name goes through the pack file, whose open returns true on failure, hence the
// negation.
void FileExist(CSolvane& engine, const CScriptBlock& block, const std::string& name) {
    bool exists = false;
    if (CAttributes(block).flag("save")) {
        std::vector<std::string> paths;
        if (!SaveFolderPaths(engine, block.get("file"), paths))
            for (const std::string& path : paths)
                exists = exists || Platform::CanOpenFile(path);
    } else {
        CSolvanePackFile file;
        exists = !file.open(std::string(block.get("file")));
    }
    SetInteger(engine, name, exists ? 1 : 0);
}

// Uses the first candidate that is a regular file and formats its modification time in local time,
// "yyyy/MM/dd hh:mm:ss" by default. A refused name or no such file stores the "noexist" attribute
// instead.
void FileUpdateTime(CSolvane& engine, const CScriptBlock& block, const std::string& name) {
    std::vector<std::string> paths;
    if (!SaveFolderPaths(engine, block.get("file"), paths)) {
        for (const std::string& path : paths) {
            struct stat st;
            if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            std::tm t{};
            const std::time_t when = st.st_mtime;
            localtime_r(&when, &t);
            const std::string format =
                block.has("format") ? std::string(block.get("format")) : std::string("yyyy/MM/dd hh:mm:ss");
            SetString(engine, name, FormatTime(format, t));
            return;
        }
    }
    SetString(engine, name, block.get("noexist"));
}

// Computes zlib's CRC-32 of a file read through the pack file, piece by piece until read returns
// 0. The result is eight hexadecimal digits, upper case with "caps" and prefixed by "0x" with
// "zerox". A file that cannot be opened stores an empty text.
void FileCrc(CSolvane& engine, const CScriptBlock& block, const std::string& name) {
    CSolvanePackFile file;
    if (file.open(std::string(block.get("file")))) {
        SetString(engine, name, "");
        return;
    }
    std::vector<unsigned char> piece(CRC_PIECE);
    // crc32 with a null buffer returns the initial CRC value.
    uLong crc = crc32(0L, Z_NULL, 0);
    for (size_t n; (n = file.read(piece.data(), piece.size())) > 0;)
        crc = crc32(crc, piece.data(), static_cast<uInt>(n));
    char text[16];
    std::snprintf(text, sizeof text, CAttributes(block).flag("caps") ? "%08lX" : "%08lx",
                  static_cast<unsigned long>(crc));
    SetString(engine, name, std::string(CAttributes(block).flag("zerox") ? "0x" : "") + text);
}

// The installed fonts' names, and the aliases that reach one, in the game's encoding: a name
// Shift_JIS cannot hold could not be given back to "font" anyway and is left out.
void GetFont(CSolvane& engine, const CScriptBlock& block, const std::string& name) {
    // Fonts are filtered by the "monospace" and "vertical" flags. Utf8ToSjis returns true when a
    // name cannot be held, and such a name is skipped; count advances only for names written, so
    // indexes stay contiguous.
    if (name.empty()) return;
    const CAttributes attributes(block);
    const std::vector<std::string> fonts =
        CFontCatalogue::Instance().List(attributes.flag("monospace"), attributes.flag("vertical"));
    const bool utf8 = engine.encoding() == MULTIBYTE::UTF_8;
    int32_t count = 0;
    for (const std::string& font : fonts) {
        std::string text = font;
        if (!utf8 && TextEncoding::Utf8ToSjis(font, text)) continue;
        SetString(engine, name + "." + std::to_string(count), text);
        ++count;
    }
    SetInteger(engine, name + ".size", count);
}

// One "system" value and the handler it runs.
struct TOperation {
    const char* name;
    OPERATION run;
};

// Var scans this table in order and runs the first entry whose name matches.
const TOperation kOperations[] = {
    {"var_exist", VarExist},
    {"delete", Delete},
    {"array", Array},
    {"random", Random},
    {"length", Length},
    {"find", Find},
    {"substr", Substr},
    {"implode", Implode},
    {"explode", Explode},
    {"convert_encoding", ConvertEncoding},
    {"to_utf8", ToUtf8},
    {"to_sjis", ToSjis},
    {"character_reference_to_utf8", CharacterReferenceToUtf8},
    {"url_encode", UrlEncodeOp},
    {"url_decode", UrlDecodeOp},
    {"base64_encode", Base64Encode},
    {"hmac_sha1_base64", HmacSha1Base64},
    {"date", Date},
    {"unixtime", UnixTime},
    {"os", Os},
    {"screen_width", ScreenWidth},
    {"screen_height", ScreenHeight},
    {"get_layer_info", GetLayerInfo},
    {"fullscreen", Fullscreen},
    {"minimize", Minimize},
    {"file_exist", FileExist},
    {"file_update_time", FileUpdateTime},
    {"file_crc", FileCrc},
    {"get_font", GetFont},
};

// Queries whose answers live in subsystems this build does not have yet.
const char* const kPendingQueries[] = {
    "get_message_layer_width", "get_message_layer_height", "get_message_tags",
    "get_backlog_size",        "get_backlog_tags",         "get_sound_info",
};

// A "data" attribute takes precedence: its text is stored verbatim under "name" and "system" is
// ignored. Otherwise "system" selects an operation, a pending query logs one warning, and any
// other value, or no "system" at all, does nothing.
void Var(CSolvane& engine, CScriptBlock& block, bool /*replay*/) {
    std::string_view data;
    if (block.find("data", data)) {
        SetString(engine, block.get("name"), data);
        return;
    }
    const std::string name(block.get("name"));
    const std::string_view system = block.get("system");
    for (const TOperation& op : kOperations) {
        if (system == op.name) {
            op.run(engine, block, name);
            return;
        }
    }
    for (const char* query : kPendingQueries) {
        if (system == query) {
            NotAvailable(engine, block, "var system=" + std::string(system));
            return;
        }
    }
}

}  // namespace

// Binds the "var" tag name to its handler in the tag table.
void RegisterVarTags(CTagTable& table) {
    table.add("var", Var);
}

}  // namespace solvane
