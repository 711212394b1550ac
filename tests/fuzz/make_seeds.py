#!/usr/bin/env python3
"""Writes the text seeds of the fuzz targets into tests/fuzz/corpus/<target>/.

    tests/fuzz/make_seeds.py [SEED-WRITER]

Scenarios are taken from the demo game and the scene tests, tag elements from the tag tests'
exec(...) calls; the rest is written here. With the path of the built seed_writer (SeedWriter.cpp),
the serialised and archived seeds are written as well. Running it again gives the same files.
"""
import pathlib
import re
import struct
import subprocess
import sys
import zlib

ROOT = pathlib.Path(__file__).resolve().parents[2]
CORPUS = ROOT / "tests" / "fuzz" / "corpus"


def write(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    (folder / name).write_bytes(data)


def input_seeds():
    write("fuzz_input", "demo.input", (ROOT / "games" / "demo" / "demo.input").read_bytes())
    write("fuzz_input", "every-event.input",
          "# every kind of line\n1 click 10 20\n2 rclick -5 +7\n3 press 0 0\n4 move 100000 -100000\n"
          "5 release 3 3\n6 key Escape\n7 keydown Left Shift\n8 keyup Left Shift\n9 wheel +1\n"
          "9 wheel -1\n100000000 key A\n")
    write("fuzz_input", "crlf-and-blanks.input", "\r\n   \t\r\n1 key Return\r\n# c\r\n2  click\t1  1 \r\n")
    write("fuzz_input", "bad-frame.input", "0 click 1 1\n")
    write("fuzz_input", "bad-key.input", "3 key NoSuchKey\n")


def tag_ini_seeds():
    write("fuzz_tag_ini", "table.ini",
          "[var]\n0=name\n1=data\n[lyc]\n0=id\n1=file\n[lyprop]\n0=left\n1=top\n[if]\n0=estimate\n"
          "[elseif]\n0=estimate\n[loop]\n0=estimate\n[call]\n0=file\n1=label\n[jump]\n0=file\n1=label\n"
          "[wait]\n0=time\n[lua]\n0=script\n")
    write("fuzz_tag_ini", "bom-and-gaps.ini", b"\xef\xbb\xbf[var]\n1=data\n[wait]\n0=time\n0=input\n")
    write("fuzz_tag_ini", "odd-keys.ini", "[if]\n0=\x0bindex\n[var]\n0=name\n1=name\n[lyc]\n0=\n")
    write("fuzz_tag_ini", "sjis.ini", b"[var]\n0=name\n1=data\n; \x83\x65\x83\x58\x83\x67\n")


def system_ini_seeds():
    write("fuzz_system_ini", "demo.ini", (ROOT / "games" / "demo" / "system.ini").read_bytes())
    write("fuzz_system_ini", "every-key.ini",
          "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nSIDECUT=1\nSIDE_PICTURE=pic.png\nSURFACE_CACHE_SIZE=4\n"
          "FONT_CACHE_SIZE=2\nSHADER=1\nSHADER_PATH=data.txt\nBOOT=sub.iet\nCHARSET=utf-8\nDEBUG_MODE=2\n"
          "DEBUG_LEVEL=3\nSCREEN_SAVER=1\nSCREEN_SAVER_TITLE=title\nSAVEPATH=saves/here\nSAVEPATH_CSIDL=5\n"
          "FRAMELESS=1\nRESIZABLE=1\nFIXED_ASPECT_RATIO=1\nFORCE_SOFTWARE_RENDER=1\n"
          "[SOLVANE]\nRENDERER=opengl\nLUA_MEMORY_MB=1\n")
    write("fuzz_system_ini", "bom-utf8.ini", b"\xef\xbb\xbf[WINDOWS]\nSCREEN_SAVER_TITLE=\xe3\x81\x82\nWIDTH=-1\n")
    write("fuzz_system_ini", "sjis.ini",
          b"[WINDOWS]\nCHARSET=Shift_JIS\nSAVEPATH=\x83\x5c\x83\x74\x83\x67\nSCREEN_SAVER_TITLE=\x95\x5c\n")
    write("fuzz_system_ini", "huge-screen.ini", "[WINDOWS]\nWIDTH=16384\nHEIGHT=16384\nSAVEPATH=/abs/olute\n")


def script_load_seeds():
    # Byte 0: bit 0 compiled header, bit 1 Shift_JIS, bit 2 a tag.ini, bit 3 from an archive.
    control = (ROOT / "tests" / "fuzz" / "corpus" / "fuzz_parser" / "control.iet").read_bytes()
    write("fuzz_script_load", "text.iet", b"\x00" + control)
    write("fuzz_script_load", "text-in-archive.iet", b"\x08" + control)
    write("fuzz_script_load", "line-tags.iet",
          b"\x04[&linetag allow=1 prefix=#]\n#bg pic.png 100\n#if $t.a\n#call sub.iet *start\n#lua error()\n")
    write("fuzz_script_load", "lua.iet", b"\x00[lua]\nx = 1\n[/lua]\n[lua]\nerror('no')\n[/lua]\n[lua]")
    write("fuzz_script_load", "sjis.iet", b"\x02\x83\x65\x83\x58\x83\x67[\x95\x5c]\n*\x83\x89\x83\x78\x83\x8b\n")


def scenario_seeds():
    # Byte 0: bit 0 plays in Shift_JIS.
    for path in sorted((ROOT / "games" / "demo").glob("*.iet")):
        write("fuzz_scenario", "demo-" + path.name, b"\x00" + path.read_bytes())
    for path in sorted((ROOT / "tests" / "scenes").glob("*/main.iet")):
        write("fuzz_scenario", "scene-" + path.parent.name + ".iet", b"\x00" + path.read_bytes())
    # Inline Lua runs when the script loads; the engine object reaches Lua code that the engine
    # calls, so the work is done from "calllua".
    write("fuzz_scenario", "lua-bridge.iet",
          "\x00[lua]\nfunction grab(self) obj = self end\n"
          "function onFrame(self) frames = (frames or 0) + 1 end\n"
          "function work(self)\n"
          "  obj:setEventHandler{onEnterFrame = 'onFrame', onClickWaitIn = 'onFrame'}\n"
          "  obj:setTagFilter{var = function(self, a) return false end}\n"
          "  obj:setLogFilter(function(self, line) return 0 end)\n"
          "  obj:tag{'var', name = 't.v', data = 'x'}\n"
          "  obj:enqueueTag{'wait', time = 10}\n"
          "  obj:include('lib.lua')\n"
          "  obj:setMagicPath{'d', 'image'}\n"
          "  obj:overrideKey{key = 13, status = 6}\n"
          "  local s = obj:getScriptStack()\n"
          "  local b = obj:getScriptBlock{file = 'main.iet', index = 0}\n"
          "  obj:debug{level = 2, data = 'from Lua'}\n"
          "  obj:writeClipboard('x')\n"
          "end\n"
          "function spin(self) while true do end end\n"
          "[/lua]\n"
          "[calllua function=\"grab\"]\n[calllua function=\"work\"]\n[calllua function=\"spin\"]\n"
          "[callnative file=\"x.so\" function=\"f\"]\n"
          "[openbrowser url=\"https://example.invalid/\"]\n[file mode=\"copy\" src=\"data.txt\" dst=\"copy.txt\"]\n"
          "[lyc id=\"p\" file=\":d\\\\pic.png\"]\nclick me@\n*loop\n[jump label=\"loop\"]\n")
    # Lua that runs the engine that runs Lua, as deep as the bridge lets it.
    write("fuzz_scenario", "lua-deep.iet",
          "\x00[lua]\nfunction grab(self) obj = self end\n"
          "function deep(self) obj:tag{'calllua', ['function'] = 'deep'} end\n[/lua]\n"
          "[calllua function=\"grab\"]\n[calllua function=\"deep\"]\nafter@\n")
    write("fuzz_scenario", "calls.iet",
          "\x00[macroadd file=\"macro.iet\"]\n[greet]\n[call file=\"sub.iet\" label=\"*start\"]\n"
          "*again\n[call label=\"*again\"]\n")
    write("fuzz_scenario", "sjis.iet", b"\x01\x83\x65\x83\x58\x83\x67@\n[var name=\"t.\x95\x5c\" data=\"1\"]\n")


def tag_seeds():
    # Elements separated by 0x1E, fields by 0x1F: name, then key and value by turns.
    pattern = re.compile(r'exec\("([^"]+)"(?:, \{(.*?)\})?\);')
    pair = re.compile(r'\{"((?:[^"\\]|\\.)*)", "((?:[^"\\]|\\.)*)"\}')
    by_tag = {}
    sources = sorted((ROOT / "tests").glob("script/**/*_test.cpp")) + sorted((ROOT / "tests").glob("stage/*_test.cpp"))
    for path in sources:
        for match in pattern.finditer(path.read_text(encoding="utf-8", errors="replace")):
            fields = [match.group(1)]
            for key, value in pair.findall(match.group(2) or ""):
                fields += [key, value.encode().decode("unicode_escape", errors="replace")]
            by_tag.setdefault(match.group(1), []).append("\x1f".join(fields))
    for tag, elements in sorted(by_tag.items()):
        # Up to four calls of a tag in one seed, so that one seed shows a tag's sequence.
        safe = re.sub(r"[^a-z0-9]", "_", tag)
        write("fuzz_tags", "tag-" + safe, "\x1e".join(elements[:4]))
    write("fuzz_tags", "layer-sequence",
          "lyc\x1fid\x1fb\x1ffile\x1fpic.png\x1elyprop\x1fid\x1fb\x1fleft\x1f-5\x1falpha\x1f300"
          "\x1elytween\x1fid\x1fb\x1fparam\x1fleft\x1ffrom\x1f0\x1fto\x1f99999\x1ftime\x1f100"
          "\x1eflip\x1etrans\x1ftime\x1f100\x1elydel\x1fid\x1fb")


def png(width, height, colour_type, pixel):
    """A tiny PNG of one colour: colour type 0 (grey, one byte), 2 (RGB) or 6 (RGBA)."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    rows = b"".join(b"\0" + bytes(pixel) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def rft(magic, entries, records):
    """A rendered font file: the magic, `entries` index entries and the records (position -> bytes)."""
    index = bytearray(8 * entries)
    body = bytearray()
    start = 4 + len(index)
    for position, record in sorted(records.items()):
        struct.pack_into("<II", index, 8 * position, start + len(body), len(record))
        body += record
    return magic + bytes(index) + bytes(body)


def rft_seeds():
    # Index entries up to the letter "A" and a little beyond: the index itself is cut short, as in a
    # damaged file, which the bounds checks must catch for every later code.
    a = 0x41 - 0x21
    grey = png(5, 7, 0, [0x80])
    write("fuzz_rft", "rft0.rft", rft(b"rft0", a + 3, {a: grey, a + 1: png(3, 7, 0, [0xFF])}))
    write("fuzz_rft", "rft1.rft", rft(b"rft1", a + 2, {a: grey, a + 1: b"not a picture"}))
    write("fuzz_rft", "rft2-colour.rft",
          rft(b"rft2", a + 2, {a: png(4, 4, 6, [0x10, 0x20, 0x30, 0x80]), a + 1: png(4, 4, 2, [1, 2, 3])}))
    write("fuzz_rft", "rft3-sjis.rft",
          rft(b"rft3", a + 3, {0: b"[FONT]\nCOLOR_32=1\nUNDERSCORE_SIZE=2\nUNDERSCORE_POSITION=20\n",
                               a + 1: png(6, 8, 6, [0, 0, 0xFF, 0xFF]), a + 2: grey}))
    write("fuzz_rft", "rft3-utf8.rft",
          rft(b"rft3", 1 + 94 + 3, {0: b"[FONT]\r\nCHARSET=UTF-8\r\nSTRIKEOUT_SIZE=1\r\nSTRIKEOUT_POSITION=12\r\n",
                                    a + 1: grey, 1 + 94 + 2: png(2, 2, 0, [0x40])}))


def tiny_truetype():
    """A TrueType font of three glyphs made here: .notdef, a square ("A", "B", U+3042) and one far
    larger than any glyph may be ("C")."""
    def simple_glyph(points):
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        data = struct.pack(">hhhhhH", 1, min(xs), min(ys), max(xs), max(ys), len(points) - 1)
        data += struct.pack(">H", 0) + bytes([1] * len(points))
        px = py = 0
        dx, dy = b"", b""
        for x, y in points:
            dx += struct.pack(">h", x - px)
            dy += struct.pack(">h", y - py)
            px, py = x, y
        data += dx + dy
        return data + b"\0" * (-len(data) % 4)

    glyphs = [b"", simple_glyph([(100, 0), (100, 700), (600, 700), (600, 0)]),
              simple_glyph([(-16000, -16000), (-16000, 16000), (16000, 16000), (16000, -16000)])]
    glyf, loca = b"", []
    for g in glyphs:
        loca.append(len(glyf) // 2)
        glyf += g
    loca.append(len(glyf) // 2)
    n = len(glyphs)
    segments = [(0x41, 0x42, 1), (0x43, 0x43, 2), (0x3042, 0x3042, 1), (0xFFFF, 0xFFFF, 0)]
    seg2 = 2 * len(segments)
    cmap4 = b"".join(struct.pack(">H", e) for _, e, _ in segments) + b"\0\0"
    cmap4 += b"".join(struct.pack(">H", s) for s, _, _ in segments)
    cmap4 += b"".join(struct.pack(">H", (g - s) & 0xFFFF if g else 1) for s, _, g in segments)
    cmap4 += b"\0\0" * len(segments)
    cmap4 = struct.pack(">HHHHHHH", 4, 14 + len(cmap4), 0, seg2, 8, 2, seg2 - 8) + cmap4
    tables = {
        b"cmap": struct.pack(">HHHHI", 0, 1, 3, 1, 12) + cmap4,
        b"glyf": glyf,
        b"head": struct.pack(">IIIIHHqqhhhhHHhhh", 0x10000, 0x10000, 0, 0x5F0F3CF5, 0x000B, 1000, 0, 0,
                             -16000, -16000, 16000, 16000, 0, 8, 2, 0, 0),
        b"hhea": struct.pack(">IhhhHhhhhhhhhhhhH", 0x10000, 800, -200, 0, 1000, 0, 0, 1000, 1, 0, 0, 0, 0, 0,
                             0, 0, n),
        b"hmtx": b"".join(struct.pack(">Hh", 700, 100) for _ in range(n)),
        b"loca": b"".join(struct.pack(">H", o) for o in loca),
        b"maxp": struct.pack(">I" + "H" * 14, 0x10000, n, 4, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0),
        b"OS/2": struct.pack(">HhHHHhhhhhhhhhhh10sIIII4sHHHhhhHH", 0, 700, 400, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                             50, 250, 0, b"\0" * 10, 0, 0, 0, 0, b"TEST", 0x40, 0x41, 0x3042, 800, -200, 0,
                             800, 200),
        b"post": struct.pack(">IIhhIIIII", 0x30000, 0, -100, 50, 0, 0, 0, 0, 0),
    }
    tags = sorted(tables)
    out = struct.pack(">IHHHH", 0x10000, len(tags), 128, 3, len(tags) * 16 - 128)
    offset = 12 + 16 * len(tags)
    body = b""
    for tag in tags:
        data = tables[tag] + b"\0" * (-len(tables[tag]) % 4)
        checksum = sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF
        out += struct.pack(">4sIII", tag, checksum, offset + len(body), len(tables[tag]))
        body += data
    return out + body


def font_file_seeds():
    # Byte 0: the size (1 + byte % 255); byte 1: bit 0 UTF-8 text, bit 1 one-bit rendering; then
    # the font file.
    font = tiny_truetype()
    write("fuzz_font_file", "tiny.ttf", b"\x17\x01" + font)
    write("fuzz_font_file", "tiny-largest-mono-sjis.ttf", b"\xfe\x02" + font)
    write("fuzz_font_file", "tiny-cut.ttf", b"\x0b\x01" + font[:len(font) * 2 // 3])
    bdf = ("STARTFONT 2.1\nFONT -test-box-medium-r-normal--8-80-75-75-c-80-iso10646-1\nSIZE 8 75 75\n"
           "FONTBOUNDINGBOX 8 8 0 -1\nSTARTPROPERTIES 2\nFONT_ASCENT 7\nFONT_DESCENT 1\nENDPROPERTIES\n"
           "CHARS 2\nSTARTCHAR A\nENCODING 65\nSWIDTH 1000 0\nDWIDTH 8 0\nBBX 6 6 1 0\nBITMAP\n"
           "FC\n84\n84\n84\n84\nFC\nENDCHAR\nSTARTCHAR uni3042\nENCODING 12354\nSWIDTH 1000 0\n"
           "DWIDTH 8 0\nBBX 8 8 0 -1\nBITMAP\nFF\n81\n81\n81\n81\n81\n81\nFF\nENDCHAR\nENDFONT\n")
    write("fuzz_font_file", "box.bdf", b"\x07\x01" + bdf.encode())
    write("fuzz_font_file", "box-bold-sjis.bdf", b"\x10\x00" + bdf.encode())


def main():
    input_seeds()
    tag_ini_seeds()
    system_ini_seeds()
    script_load_seeds()
    scenario_seeds()
    tag_seeds()
    rft_seeds()
    font_file_seeds()
    if len(sys.argv) > 1:
        subprocess.run([sys.argv[1], str(CORPUS)], check=True)


if __name__ == "__main__":
    main()
