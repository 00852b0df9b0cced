#!/usr/bin/python3
"""Generates font_const_tables.cpp: the data tables of the 14 standard PDF fonts.

Sources (Debian data packages, see scripts/install-deps.sh):
  - enscript: Adobe's Font Metrics files of the standard fonts (/usr/share/enscript/afm):
    glyph widths, font bounding boxes, ascenders and descenders, the Symbol and ZapfDingbats
    built-in encodings;
  - fonts-urw-base35: the metric-compatible URW fonts' AFM files, for the widths of glyphs the
    older Adobe files lack (Euro) and as a cross-check of every other width;
  - python3-fonttools: Adobe's glyph list (glyph name -> Unicode, and back through the glyph
    list for new fonts), StandardEncoding and the Mac OS Roman encoding.

The Latin character set is that of ISO 32000-1, Annex D.2: every glyph that StandardEncoding,
MacRomanEncoding, WinAnsiEncoding or PDFDocEncoding encodes, with the encodings as that annex
defines them (the differences from the operating systems' code pages are spelled out below).

Run: /usr/bin/python3 pdf/core/font_const_gen.py > pdf/core/font_const_tables.cpp
"""
import codecs
import os
import sys

from fontTools.agl import LEGACY_AGL2UV, UV2AGL
from fontTools.encodings.MacRoman import MacRoman
from fontTools.encodings.StandardEncoding import StandardEncoding

ADOBE_DIR = "/usr/share/enscript/afm"
URW_DIR = "/usr/share/fonts/type1/urw-base35"

# Name, Adobe AFM file, URW AFM file; in the order of the engine's font indexes.
FONTS = [
    ("Courier", "com", "NimbusMonoPS-Regular"),
    ("Courier-Bold", "cob", "NimbusMonoPS-Bold"),
    ("Courier-BoldOblique", "cobo", "NimbusMonoPS-BoldItalic"),
    ("Courier-Oblique", "coo", "NimbusMonoPS-Italic"),
    ("Helvetica", "hv", "NimbusSans-Regular"),
    ("Helvetica-Bold", "hvb", "NimbusSans-Bold"),
    ("Helvetica-BoldOblique", "hvbo", "NimbusSans-BoldItalic"),
    ("Helvetica-Oblique", "hvo", "NimbusSans-Italic"),
    ("Times-Roman", "tir", "NimbusRoman-Regular"),
    ("Times-Bold", "tib", "NimbusRoman-Bold"),
    ("Times-Italic", "tii", "NimbusRoman-Italic"),
    ("Times-BoldItalic", "tibi", "NimbusRoman-BoldItalic"),
    ("Symbol", "sy", "StandardSymbolsPS"),
    ("ZapfDingbats", "zd", "D050000L"),
]

# Widths in which the URW fonts are not Adobe's; Adobe's width is the standard font's.
KNOWN_URW_DIFFERENCES = {(f, "fraction") for f in
                         ("Helvetica", "Helvetica-Bold", "Helvetica-BoldOblique", "Helvetica-Oblique")}

# The Symbol font's metrics files give no ascender and descender; the engine uses these
# values for Symbol and gives ZapfDingbats the Symbol row.
SYMBOL_ASCENDER, SYMBOL_DESCENDER = 699, -205


def fail(message):
    sys.exit("font_const_gen: " + message)


def read_afm(path):
    """(header dict, list of (code, name, width)) of an AFM file, glyphs in file order."""
    header, glyphs = {}, []
    in_metrics = False
    with open(path, encoding="latin-1") as f:
        for line in f:
            line = line.strip()
            if line.startswith("StartCharMetrics"):
                in_metrics = True
                continue
            if line.startswith("EndCharMetrics"):
                in_metrics = False
                continue
            if in_metrics:
                fields = {}
                for part in line.split(";"):
                    part = part.split()
                    if part:
                        fields[part[0]] = part[1:]
                glyphs.append((int(fields["C"][0]), fields["N"][0], int(round(float(fields["WX"][0])))))
            else:
                key, _, value = line.partition(" ")
                header.setdefault(key, value)
    return header, glyphs


def glyph_unicode(name):
    """The first Unicode value the glyph list gives the name."""
    values = LEGACY_AGL2UV.get(name)
    if not values:
        fail("glyph %s is not in the glyph list" % name)
    return values[0]


def unicode_glyph(uv):
    """The glyph name for new fonts; else the one name the glyph list gives the value."""
    name = UV2AGL.get(uv)
    if name is None:
        candidates = [n for n, values in LEGACY_AGL2UV.items() if values == [uv]]
        if len(candidates) != 1:
            fail("U+%04X has no single glyph name: %s" % (uv, candidates))
        name = candidates[0]
    return name


# ---- Encodings of the Latin character set ------------------------------------------------------

def standard_encoding():
    return {code: name for code, name in enumerate(StandardEncoding) if name != ".notdef"}


def mac_roman_encoding():
    # PDF's MacRomanEncoding is Mac OS Roman without the glyphs Mac OS takes from its Symbol
    # font, with "currency" where later Mac OS versions put the euro, and with the non-breaking
    # space folded into "space" (ISO 32000-1, Annex D, notes to D.2).
    symbol_glyphs = {"notequal", "infinity", "lessequal", "greaterequal", "partialdiff",
                     "summation", "product", "pi", "integral", "Omega", "radical",
                     "approxequal", "Delta", "lozenge", "apple"}
    enc = {}
    for code, name in enumerate(MacRoman):
        if code < 32 or code == 127 or name in (".notdef", "nbspace") or name in symbol_glyphs:
            continue
        enc[code] = "currency" if name == "Euro" else name
    return enc


def win_ansi_encoding():
    # Windows code page 1252; its non-breaking space and soft hyphen are the "space" and
    # "hyphen" glyphs and get no rows of their own.
    enc = {}
    for code in range(32, 256):
        if code == 127:
            continue
        try:
            ch = bytes([code]).decode("cp1252")
        except UnicodeDecodeError:
            continue
        uv = ord(ch)
        if uv in (0x00A0, 0x00AD):
            continue
        enc[code] = unicode_glyph(uv)
    return enc


# PDFDocEncoding (ISO 32000-1, Annex D.3) where it differs from ISO Latin-1.
PDFDOC_DIFFERENCES = {
    0x18: 0x02D8, 0x19: 0x02C7, 0x1A: 0x02C6, 0x1B: 0x02D9, 0x1C: 0x02DD, 0x1D: 0x02DB,
    0x1E: 0x02DA, 0x1F: 0x02DC,
    0x80: 0x2022, 0x81: 0x2020, 0x82: 0x2021, 0x83: 0x2026, 0x84: 0x2014, 0x85: 0x2013,
    0x86: 0x0192, 0x87: 0x2044, 0x88: 0x2039, 0x89: 0x203A, 0x8A: 0x2212, 0x8B: 0x2030,
    0x8C: 0x201E, 0x8D: 0x201C, 0x8E: 0x201D, 0x8F: 0x2018, 0x90: 0x2019, 0x91: 0x201A,
    0x92: 0x2122, 0x93: 0xFB01, 0x94: 0xFB02, 0x95: 0x0141, 0x96: 0x0152, 0x97: 0x0160,
    0x98: 0x0178, 0x99: 0x017D, 0x9A: 0x0131, 0x9B: 0x0142, 0x9C: 0x0153, 0x9D: 0x0161,
    0x9E: 0x017E, 0xA0: 0x20AC,
}


def pdf_doc_encoding():
    enc = {}
    for code in list(range(0x18, 0x20)) + list(range(32, 256)):
        if code in (0x7F, 0x9F, 0xAD):
            continue
        uv = PDFDOC_DIFFERENCES.get(code, code)
        if 0x80 <= code < 0xA0 and code not in PDFDOC_DIFFERENCES:
            continue
        enc[code] = unicode_glyph(uv)
    return enc


def latin_character_set():
    encodings = [standard_encoding(), mac_roman_encoding(), win_ansi_encoding(), pdf_doc_encoding()]
    names = sorted(set().union(*(set(e.values()) for e in encodings)))
    rows = []
    for name in names:
        codes = []
        for enc in encodings:
            matches = [c for c, n in enc.items() if n == name]
            if len(matches) > 1:
                fail("%s has several codes in one encoding" % name)
            codes.append(matches[0] if matches else -1)
        rows.append((name, codes))
    return rows


# ---- Output ------------------------------------------------------------------------------------

def c_array(values, per_line=16, indent="    "):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append(indent + ", ".join(str(v) for v in values[i:i + per_line]) + ",")
    return "\n".join(lines)


def main():
    latin = latin_character_set()
    if len(latin) != 229:
        fail("the Latin character set has %d glyphs, not 229" % len(latin))
    names = [n for n, _ in latin]

    mismatches = []
    widths, metrics, afms = [], [], []
    for font, adobe, urw in FONTS:
        a_header, a_glyphs = read_afm(os.path.join(ADOBE_DIR, adobe + ".afm"))
        u_header, u_glyphs = read_afm(os.path.join(URW_DIR, urw + ".afm"))
        if a_header.get("FontName") != font:
            fail("%s.afm is not %s" % (adobe, font))
        a_width = {n: w for _, n, w in a_glyphs}
        u_width = {n: w for _, n, w in u_glyphs}
        for name, w in a_width.items():
            if name in u_width and u_width[name] != w and (font, name) not in KNOWN_URW_DIFFERENCES:
                mismatches.append("%s %s: %d (URW %d)" % (font, name, w, u_width[name]))
        afms.append((a_glyphs, u_glyphs))
        bbox = [int(v) for v in a_header["FontBBox"].split()]
        if font in ("Symbol", "ZapfDingbats"):
            sym_bbox = [int(v) for v in read_afm(os.path.join(ADOBE_DIR, "sy.afm"))[0]["FontBBox"].split()]
            metrics.append(sym_bbox + [SYMBOL_ASCENDER, SYMBOL_DESCENDER])
        else:
            metrics.append(bbox + [int(a_header["Ascender"]), int(a_header["Descender"])])
            row = []
            for name in names:
                if name in a_width:
                    row.append(a_width[name])
                elif name in u_width:
                    row.append(u_width[name])
                else:
                    fail("%s has no width for %s" % (font, name))
            widths.append(row)
    if mismatches:
        fail("Adobe and URW widths differ:\n  " + "\n  ".join(mismatches[:40]))

    def builtin_widths(glyphs):
        by_code = {c: w for c, _, w in glyphs if c >= 0}
        return [by_code.get(code, 0) for code in range(32, 255)]

    def dingbats_builtin_widths(adobe_glyphs, urw_glyphs):
        # The built-in encoding of ZapfDingbats (ISO 32000-1, Annex D.6) also places the 14
        # ornaments a85..a96, a205 and a206 at codes 128..141, which the Adobe file leaves
        # unencoded; the URW file encodes them there. The widths stay Adobe's.
        adobe_code = {n: c for c, n, _ in adobe_glyphs}
        adobe_width = {n: w for _, n, w in adobe_glyphs}
        by_code = {c: w for c, _, w in adobe_glyphs if c >= 0}
        added = []
        for code, name, _ in urw_glyphs:
            if code < 32 or code > 254:
                continue
            if code in by_code:
                if adobe_code.get(name) != code:
                    fail("ZapfDingbats code %d is %s in the URW file only" % (code, name))
                continue
            if adobe_code.get(name) != -1:
                fail("ZapfDingbats glyph %s at %d is not an unencoded Adobe glyph" % (name, code))
            by_code[code] = adobe_width[name]
            added.append(code)
        if sorted(added) != list(range(128, 142)):
            fail("ZapfDingbats codes beyond the Adobe file: %s" % sorted(added))
        return [by_code.get(code, 0) for code in range(32, 255)]

    symbol_widths = builtin_widths(afms[12][0])
    dingbats_widths = dingbats_builtin_widths(*afms[13])
    symbol_map = [(c, glyph_unicode(n)) for c, n, _ in afms[12][0]]
    if len(symbol_map) != 189:
        fail("the Symbol font has %d glyphs, not 189" % len(symbol_map))

    # The examples the engine's documentation gives.
    index = {n: i for i, n in enumerate(names)}
    assert names[0] == "A" and names[1] == "AE" and names[2] == "Aacute"
    assert names[-2:] == ["zcaron", "zero"]
    assert widths[4][index["A"]] == 667 and widths[4][index["AE"]] == 1000
    assert widths[8][index["A"]] == 722
    assert all(w == 600 for k in range(4) for w in widths[k])
    assert metrics[4] == [-166, -225, 1000, 931, 718, -207]
    assert metrics[0] == [-28, -250, 628, 805, 629, -157]
    assert metrics[8] == [-168, -218, 1000, 898, 683, -217]
    assert metrics[13] == metrics[12] == [-180, -293, 1090, 1010, 699, -205]
    assert (65, 0x0391) in symbol_map

    out = []
    out.append("// Generated by font_const_gen.py from Debian's enscript, fonts-urw-base35 and")
    out.append("// python3-fonttools data; do not edit.")
    out.append('#include "pdf/core/font_const.h"')
    out.append("")
    out.append("namespace pdf {")
    out.append("")
    out.append("const std::array<TPDFLatinChar, LatinCharCount> LatinCharTable = {{")
    for name, codes in latin:
        out.append('    {"%s", %s},' % (name, ", ".join(str(c) for c in codes)))
    out.append("}};")
    out.append("")
    out.append("const std::array<uint16_t, LatinCharCount> LatinCharUnicode = {")
    out.append(c_array(["0x%04X" % glyph_unicode(n) for n in names], 12))
    out.append("};")
    out.append("")
    out.append("const std::array<int16_t, LatinCharCount> LatinMacRomanCodes = {")
    out.append(c_array([codes[1] for _, codes in latin]))
    out.append("};")
    out.append("")
    out.append("const std::array<int16_t, LatinCharCount> LatinWinAnsiCodes = {")
    out.append(c_array([codes[2] for _, codes in latin]))
    out.append("};")
    out.append("")
    out.append("const std::array<std::array<int16_t, LatinCharCount>, 12> StandardWidths = {{")
    for k, row in enumerate(widths):
        out.append("    {{  // %s" % FONTS[k][0])
        out.append(c_array(row, 16, "        "))
        out.append("    }},")
    out.append("}};")
    out.append("")
    out.append("const std::array<int16_t, 223> SymbolWidths = {")
    out.append(c_array(symbol_widths))
    out.append("};")
    out.append("")
    out.append("const std::array<int16_t, 223> ZapfDingbatsWidths = {")
    out.append(c_array(dingbats_widths))
    out.append("};")
    out.append("")
    out.append("const std::array<TPDFSymbolCode, 189> SymbolCodeMap = {{")
    for i in range(0, len(symbol_map), 6):
        out.append("    " + " ".join("{%d, 0x%04X}," % p for p in symbol_map[i:i + 6]))
    out.append("}};")
    out.append("")
    out.append("const std::array<TPDFFontMetrics, 14> StandardFontMetrics = {{")
    for k, m in enumerate(metrics):
        out.append("    {%s},  // %s" % (", ".join(str(v) for v in m), FONTS[k][0]))
    out.append("}};")
    out.append("")
    out.append("}  // namespace pdf")
    print("\n".join(out))


if __name__ == "__main__":
    main()
