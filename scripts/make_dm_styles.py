#!/usr/bin/env python3
"""Writes the DM style set that ships with the program into resources/dmrsc.

Line styles (dmrsc/line/<scale>/<code>.svg) are a short sample of the line as it
is printed: stroke colour, stroke width in millimetres on the paper (the view box
is in millimetres) and dashes; area codes add their fill. Point symbols
(dmrsc/sym/<scale>/<code>.svg) are drawn in their own colours. File names are
symbol codes: layer code, item code, figure class and "00"; "<layer><item>0000"
serves every figure class of a code and "<layer>000000" every item of a layer.

Run from the repository root: python3 scripts/make_dm_styles.py
"""
import os
import shutil

SCALES = ["0500", "1000", "2500", "5000", "10000"]

PURPLE = "#7030a0"
ROAD = "#303030"
BLACK = "#000000"
WATER = "#0070c0"
WATER_FILL = "#d6eeff"
BROWN = "#a0522d"
SLOPE = "#8b5a2b"
GREEN = "#2e8b57"
RED = "#c00000"
GREY = "#606060"

# code: (name, stroke, width mm, dasharray or None, fill or None)
LINES = {
    # boundaries
    "1100": ("境界", PURPLE, 0.20, "3 0.6 0.4 0.6", None),
    "1101": ("都府県界", PURPLE, 0.30, "3 0.6 0.4 0.6 0.4 0.6", None),
    "1102": ("北海道の支庁界", PURPLE, 0.25, "3 0.6 0.4 0.6 0.4 0.6", None),
    "1103": ("郡市・東京都の区界", PURPLE, 0.25, "3 0.6 0.4 0.6", None),
    "1104": ("町村・指定都市の区界", PURPLE, 0.20, "3 0.6 0.4 0.6", None),
    "1105": ("大字・町・丁目界", PURPLE, 0.15, "1.5 0.5", None),
    "1106": ("小字界", PURPLE, 0.15, "0.2 0.5", None),
    # roads and road facilities
    "2100": ("道路", ROAD, 0.15, None, None),
    "2101": ("真幅道路", ROAD, 0.15, None, None),
    "2102": ("軽車道", ROAD, 0.13, None, None),
    "2103": ("徒歩道", ROAD, 0.13, "1 0.5", None),
    "2106": ("庭園路等", ROAD, 0.10, "1 0.5", None),
    "2107": ("トンネル内の道路", ROAD, 0.15, "1 0.5", None),
    "2108": ("建設中の道路", ROAD, 0.15, "2 0.5", None),
    "2200": ("道路施設", ROAD, 0.15, None, None),
    "2201": ("道路橋", ROAD, 0.20, None, None),
    "2203": ("横断歩道橋", ROAD, 0.15, None, None),
    # railways and their facilities
    "2300": ("鉄道", BLACK, 0.40, None, None),
    "2301": ("普通鉄道", BLACK, 0.50, None, None),
    "2302": ("路面の鉄道", BLACK, 0.30, None, None),
    "2303": ("特殊鉄道", BLACK, 0.25, None, None),
    "2304": ("索道", BLACK, 0.15, None, None),
    "2305": ("地下鉄", BLACK, 0.30, "2 1", None),
    "2306": ("トンネル内の鉄道", BLACK, 0.30, "2 1", None),
    "2307": ("建設中の鉄道", BLACK, 0.30, "3 1", None),
    "2400": ("鉄道施設", BLACK, 0.20, None, None),
    # buildings
    "3000": ("建物", BLACK, 0.15, None, "#f2e6d0"),
    "3001": ("普通建物", BLACK, 0.15, None, "#f2e6d0"),
    "3002": ("堅ろう建物", BLACK, 0.20, None, "#c8c8c8"),
    "3003": ("普通無壁舎", BLACK, 0.13, "1 0.4", None),
    "3004": ("堅ろう無壁舎", BLACK, 0.15, "1 0.4", None),
    "3100": ("建物の付属物", BLACK, 0.10, None, None),
    "4100": ("小物体", BLACK, 0.10, None, None),
    # water
    "5100": ("水部", WATER, 0.15, None, WATER_FILL),
    "5101": ("水涯線", WATER, 0.15, None, WATER_FILL),
    "5102": ("水涯線（一条河川）", WATER, 0.30, None, None),
    "5103": ("かれ川", WATER, 0.15, "1 0.5", None),
    "5104": ("用水路", WATER, 0.20, None, None),
    "5200": ("水部に関する構造物", WATER, 0.15, None, None),
    # land use and vegetation
    "6100": ("法面・構囲", SLOPE, 0.13, None, None),
    "6101": ("人工斜面", SLOPE, 0.13, None, None),
    "6102": ("土堤", SLOPE, 0.13, None, None),
    "6111": ("かき", GREY, 0.10, "0.2 0.4", None),
    "6200": ("諸地・場地", GREY, 0.10, None, None),
    "6300": ("植生", GREEN, 0.13, None, None),
    "6301": ("植生界", GREEN, 0.15, "0.2 0.5", None),
    # contours, deformed land, control points
    "7100": ("等高線", BROWN, 0.13, None, None),
    "7101": ("計曲線", BROWN, 0.25, None, None),
    "7102": ("主曲線", BROWN, 0.13, None, None),
    "7103": ("補助曲線", BROWN, 0.13, "2 0.6", None),
    "7104": ("特殊補助曲線", BROWN, 0.13, "1 0.5", None),
    "7106": ("凹地（計曲線）", BROWN, 0.25, None, None),
    "7107": ("凹地（主曲線）", BROWN, 0.13, None, None),
    "7200": ("変形地", SLOPE, 0.15, None, None),
    "7201": ("土がけ", SLOPE, 0.15, None, None),
    "7202": ("雨裂", SLOPE, 0.15, None, None),
    "7203": ("岩がけ", GREY, 0.15, None, None),
    "7300": ("基準点", RED, 0.15, None, None),
}

def line_svg(name, stroke, width, dash, fill):
    dash_attr = f' stroke-dasharray="{dash}"' if dash else ""
    if fill:
        shape = (f'<rect x="0.5" y="0.5" width="9" height="3" fill="{fill}" stroke="{stroke}" '
                 f'stroke-width="{width}"{dash_attr}/>')
    else:
        shape = f'<line x1="0" y1="2" x2="10" y2="2" stroke="{stroke}" stroke-width="{width}"{dash_attr}/>'
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="10mm" height="4mm" viewBox="0 0 10 4">\n'
            f'  <title>{name}</title>\n  {shape}\n</svg>\n')

def sym(body, colour):
    return body.replace("C", colour)

# code: (name, colour, SVG body in a 10 x 10 box, "C" standing for the colour)
SYMBOLS = {
    "3200": ("建物記号", BLACK, '<circle cx="5" cy="5" r="3" fill="none" stroke="C" stroke-width="0.8"/>'),
    "6300": ("植生記号", GREEN, '<circle cx="5" cy="5" r="2.5" fill="none" stroke="C" stroke-width="0.8"/>'),
    "6311": ("田", GREEN, '<path d="M3 2 V8 M7 2 V8 M1.5 8 H8.5" fill="none" stroke="C" stroke-width="0.8"/>'),
    "6312": ("畑", GREEN, '<path d="M2 2 L5 8 L8 2" fill="none" stroke="C" stroke-width="0.8"/>'),
    "6313": ("桑畑", GREEN, '<path d="M2 2 L5 5 L8 2 M5 5 V8.5" fill="none" stroke="C" stroke-width="0.8"/>'),
    "6314": ("茶畑", GREEN, '<g fill="C"><circle cx="5" cy="3" r="1.1"/><circle cx="2.8" cy="7" r="1.1"/>'
                            '<circle cx="7.2" cy="7" r="1.1"/></g>'),
    "6315": ("果樹園", GREEN, '<circle cx="5" cy="4" r="2.5" fill="none" stroke="C" stroke-width="0.8"/>'
                             '<path d="M5 6.5 V9" stroke="C" stroke-width="0.8"/>'),
    "6316": ("その他の樹木畑", GREEN, '<circle cx="5" cy="5" r="3" fill="none" stroke="C" stroke-width="0.8"/>'
                                    '<circle cx="5" cy="5" r="0.8" fill="C"/>'),
    "6321": ("広葉樹林", GREEN, '<path d="M2 6 A3 3 0 0 1 8 6" fill="none" stroke="C" stroke-width="0.8"/>'
                               '<path d="M5 6 V9" stroke="C" stroke-width="0.8"/>'),
    "6322": ("針葉樹林", GREEN, '<path d="M5 1.5 L8 7 H2 Z M5 7 V9.5" fill="none" stroke="C" stroke-width="0.8"/>'),
    "6323": ("竹林", GREEN, '<path d="M3 2 V8 M5 2 V8 M7 2 V8" fill="none" stroke="C" stroke-width="0.7"/>'),
    "6324": ("荒地", GREEN, '<path d="M1.5 4 Q3 8 5 5 Q7 8 8.5 4" fill="none" stroke="C" stroke-width="0.8"/>'),
    "6331": ("芝地", GREEN, '<path d="M3 8 L2 3 M5 8 V2 M7 8 L8 3" fill="none" stroke="C" stroke-width="0.7"/>'),
    "7300": ("基準点", RED, '<circle cx="5" cy="5" r="3" fill="none" stroke="C" stroke-width="0.8"/>'
                           '<circle cx="5" cy="5" r="0.9" fill="C"/>'),
    "7301": ("三角点", RED, '<path d="M5 1 L9 8.5 H1 Z" fill="none" stroke="C" stroke-width="0.8"/>'
                           '<circle cx="5" cy="6" r="0.9" fill="C"/>'),
    "7302": ("水準点", RED, '<rect x="1.5" y="1.5" width="7" height="7" fill="none" stroke="C" stroke-width="0.8"/>'
                           '<circle cx="5" cy="5" r="0.9" fill="C"/>'),
    "7303": ("多角点", RED, '<circle cx="5" cy="5" r="3.5" fill="none" stroke="C" stroke-width="0.8"/>'
                           '<circle cx="5" cy="5" r="0.9" fill="C"/>'),
    "7321": ("標高点", BROWN, '<circle cx="5" cy="5" r="1.6" fill="C"/>'),
}

def symbol_svg(name, colour, body):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="10mm" height="10mm" viewBox="0 0 10 10">\n'
            f'  <title>{name}</title>\n  {sym(body, colour)}\n</svg>\n')

def file_name(code):
    # "7101" -> every figure class of the code; "7100" -> every item of layer 71
    if code.endswith("00"):
        return code[:2] + "000000"
    return code + "0000"

def main():
    root = os.path.join("resources", "dmrsc")
    for kind in ("line", "sym"):
        shutil.rmtree(os.path.join(root, kind), ignore_errors=True)
    for scale in SCALES:
        for kind, table, make in (("line", LINES, line_svg), ("sym", SYMBOLS, symbol_svg)):
            folder = os.path.join(root, kind, scale)
            os.makedirs(folder, exist_ok=True)
            for code, row in table.items():
                with open(os.path.join(folder, file_name(code) + ".svg"), "w", encoding="utf-8") as f:
                    f.write(make(*row))

if __name__ == "__main__":
    main()
