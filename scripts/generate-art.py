#!/usr/bin/env python3
"""Draws the collection's characters and the full mascot as Tiny SVG files in resources/art.

Every character is the same mascot (the tray icon's head on a small body) dressed in its look:
a hat, what it holds in either hand, and what stands behind or beside it. The outlines must tell
the characters apart even as flat silhouettes, so the script also rasterises every picture at
64 x 64 and refuses to write when two outlines overlap too much.

    scripts/generate-art.py            writes resources/art/*.svg
    scripts/generate-art.py --check    only checks the outlines

Python 3 standard library only.
"""

import math
import os
import sys

SIZE = 600
MAX_IOU = 0.8  # the tests allow 0.85; keep a margin for anti-aliasing

# The brand palette and the mascot's own colours.
ORANGE = "#E8663A"
PEACH = "#FBAE86"
CREAM = "#FBF3E4"
CHAR = "#2B2D33"
NAVY = "#1A2842"
LEAF = "#4A7A55"
FOREST = "#2D6A4F"
VIOLET = "#7B5EA7"
GOLD = "#F6C343"
SKY = "#9DC1FF"
WHITE = "#FFFFFF"
RED = "#C8402E"
BROWN = "#8A5A3B"
DARKBROWN = "#5A3A24"
GREY = "#8A8277"
STEEL = "#A9B4C2"
PINK = "#F4A7B9"
BLUE = "#3D6FB6"
GREEN = "#6DB56D"
PURPLE = "#5C35A0"
TEAL = "#2F8F8A"
BLACK = "#1B1B1F"
FLAME = "#F08A24"


# ---------------------------------------------------------------- shapes


class Shape:
    def __init__(self, kind, fill, rot=None, **geometry):
        self.kind = kind
        self.fill = fill
        self.rot = rot  # (degrees, cx, cy)
        self.g = geometry

    def svg(self):
        g = self.g
        tr = ""
        if self.rot:
            tr = ' transform="rotate(%g %g %g)"' % self.rot
        if self.kind == "rect":
            return '<rect x="%g" y="%g" width="%g" height="%g" rx="%g" ry="%g" fill="%s"%s/>' % (
                g["x"], g["y"], g["w"], g["h"], g["rx"], g["ry"], self.fill, tr)
        if self.kind == "ellipse":
            return '<ellipse cx="%g" cy="%g" rx="%g" ry="%g" fill="%s"%s/>' % (
                g["cx"], g["cy"], g["rx"], g["ry"], self.fill, tr)
        if self.kind == "ring":
            return '<circle cx="%g" cy="%g" r="%g" fill="none" stroke="%s" stroke-width="%g"%s/>' % (
                g["cx"], g["cy"], g["r"], self.fill, g["w"], tr)
        if self.kind == "poly":
            pts = " ".join("%g,%g" % p for p in g["pts"])
            return '<polygon points="%s" fill="%s"%s/>' % (pts, self.fill, tr)
        if self.kind == "line":
            return ('<line x1="%g" y1="%g" x2="%g" y2="%g" stroke="%s" stroke-width="%g" '
                    'stroke-linecap="round"%s/>') % (g["x1"], g["y1"], g["x2"], g["y2"], self.fill, g["w"], tr)
        if self.kind == "path":
            return ('<path d="%s" fill="none" stroke="%s" stroke-width="%g" stroke-linecap="round"%s/>') % (
                g["d"], self.fill, g["w"], tr)
        raise ValueError(self.kind)

    def contains(self, x, y):
        if self.rot:
            a = math.radians(-self.rot[0])
            cx, cy = self.rot[1], self.rot[2]
            dx, dy = x - cx, y - cy
            x, y = cx + dx * math.cos(a) - dy * math.sin(a), cy + dx * math.sin(a) + dy * math.cos(a)
        g = self.g
        if self.kind == "rect":
            if not (g["x"] <= x <= g["x"] + g["w"] and g["y"] <= y <= g["y"] + g["h"]):
                return False
            rx, ry = min(g["rx"], g["w"] / 2), min(g["ry"], g["h"] / 2)
            if rx <= 0 or ry <= 0:
                return True
            qx = max(g["x"] + rx - x, 0, x - (g["x"] + g["w"] - rx))
            qy = max(g["y"] + ry - y, 0, y - (g["y"] + g["h"] - ry))
            return (qx / rx) ** 2 + (qy / ry) ** 2 <= 1
        if self.kind == "ellipse":
            return ((x - g["cx"]) / g["rx"]) ** 2 + ((y - g["cy"]) / g["ry"]) ** 2 <= 1
        if self.kind == "ring":
            return abs(math.hypot(x - g["cx"], y - g["cy"]) - g["r"]) <= g["w"] / 2
        if self.kind == "poly":
            inside = False
            pts = g["pts"]
            j = len(pts) - 1
            for i in range(len(pts)):
                xi, yi = pts[i]
                xj, yj = pts[j]
                if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                    inside = not inside
                j = i
            return inside
        if self.kind == "line":
            x1, y1, x2, y2 = g["x1"], g["y1"], g["x2"], g["y2"]
            dx, dy = x2 - x1, y2 - y1
            t = 0 if dx == dy == 0 else max(0, min(1, ((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy)))
            return math.hypot(x - (x1 + t * dx), y - (y1 + t * dy)) <= g["w"] / 2
        if self.kind == "path":
            return False  # fine strokes inside other shapes (the smile)
        raise ValueError(self.kind)


def R(x, y, w, h, fill, rx=0, ry=None, rot=None):
    return Shape("rect", fill, rot, x=x, y=y, w=w, h=h, rx=rx, ry=rx if ry is None else ry)


def E(cx, cy, rx, ry, fill, rot=None):
    return Shape("ellipse", fill, rot, cx=cx, cy=cy, rx=rx, ry=ry)


def C(cx, cy, r, fill):
    return E(cx, cy, r, r, fill)


def RING(cx, cy, r, w, fill):
    return Shape("ring", fill, None, cx=cx, cy=cy, r=r, w=w)


def P(pts, fill, rot=None):
    return Shape("poly", fill, rot, pts=[(float(a), float(b)) for a, b in pts])


def L(x1, y1, x2, y2, w, fill):
    return Shape("line", fill, None, x1=x1, y1=y1, x2=x2, y2=y2, w=w)


def star(cx, cy, outer, inner, fill, points=5, turn=-90):
    pts = []
    for i in range(points * 2):
        r = outer if i % 2 == 0 else inner
        a = math.radians(turn + i * 180 / points)
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return P(pts, fill)


def burst(cx, cy, outer, inner, fill, points=10):
    return star(cx, cy, outer, inner, fill, points, turn=-90 + 180 / points)


# ---------------------------------------------------------------- the mascot

# The tray icon's head (its 600-unit design square) scaled onto the character's canvas.
HEAD_SCALE = 0.56
HEAD_DX = 300 - 300 * HEAD_SCALE
HEAD_DY = 44


def icon_rect(x, y, w, h, r, fill):
    s = HEAD_SCALE
    return R(HEAD_DX + x * s, HEAD_DY + y * s, w * s, h * s, fill, r * s)


def head(face=True):
    shapes = [
        icon_rect(160, 130, 50, 120, 25, CREAM),
        icon_rect(218, 76, 58, 174, 29, PEACH),
        icon_rect(285, 28, 73, 222, 36.5, ORANGE),
        icon_rect(365, 108, 59, 142, 29.5, CHAR),
        Shape("rect", ORANGE, None, x=HEAD_DX + 70 * HEAD_SCALE, y=HEAD_DY + 190 * HEAD_SCALE,
              w=460 * HEAD_SCALE, h=335 * HEAD_SCALE, rx=150 * HEAD_SCALE, ry=135 * HEAD_SCALE),
    ]
    if face:
        s = HEAD_SCALE
        shapes += [
            icon_rect(108, 250, 384, 240, 90, CHAR),
            icon_rect(180, 320, 65, 112, 32.5, CREAM),
            icon_rect(358, 320, 62, 112, 31, CREAM),
            Shape("path", PEACH, None, w=20 * s, d="M%g %g Q%g %g %g %g" % (
                HEAD_DX + 262 * s, HEAD_DY + 440 * s, HEAD_DX + 300 * s, HEAD_DY + 478 * s,
                HEAD_DX + 338 * s, HEAD_DY + 440 * s)),
        ]
    return shapes


# Where the hands can be: by the side, held out, or raised.
HANDS = {
    "low": (184, 420),
    "out": (150, 372),
    "up": (168, 286),
}
SHOULDER_L = (244, 358)
SHOULDER_R = (356, 358)


def hand(side, pose):
    x, y = HANDS[pose]
    return (x, y) if side < 0 else (SIZE - x, y)


class Figure:
    """One character: layers behind the mascot, its body, clothes, head, hat and props."""

    def __init__(self, left="low", right="low", body=ORANGE, sleeves=None, feet=CHAR):
        self.left, self.right = left, right
        self.back, self.outfit, self.hat, self.front = [], [], [], []
        self.body_fill, self.sleeves, self.feet = body, sleeves or body, feet
        self.face = True
        self.head_shapes = None

    def hand(self, side):
        return hand(side, self.left if side < 0 else self.right)

    def shapes(self):
        out = list(self.back)
        for side, sh in ((-1, SHOULDER_L), (1, SHOULDER_R)):
            hx, hy = self.hand(side)
            out.append(L(sh[0], sh[1], hx, hy, 36, self.sleeves))
        out += [
            E(262, 488, 38, 20, self.feet),
            E(338, 488, 38, 20, self.feet),
            R(218, 322, 164, 166, self.body_fill, 62),
            E(300, 418, 50, 46, CREAM),
        ]
        out += self.outfit
        for side in (-1, 1):
            hx, hy = self.hand(side)
            out.append(C(hx, hy, 19, ORANGE))
        out += self.head_shapes if self.head_shapes is not None else head(self.face)
        out += self.hat
        out += self.front
        return out


# ---------------------------------------------------------------- clothes


def jacket(f, colour, lapel=None, open_front=True):
    f.outfit += [R(218, 322, 164, 166, colour, 62)]
    if open_front:
        f.outfit += [P([(270, 330), (330, 330), (312, 470), (288, 470)], lapel or CREAM)]
    f.sleeves = colour


def robe(f, colour, trim=None, width=120):
    f.back += [P([(300 - width + 40, 330), (300 + width - 40, 330), (300 + width, 505), (300 - width, 505)], colour)]
    f.outfit += [R(218, 322, 164, 166, colour, 62)]
    if trim:
        f.outfit += [R(290, 330, 20, 160, trim)]
    f.sleeves = colour


def cape(f, colour, spread=150, low=520):
    f.back += [P([(250, 330), (350, 330), (300 + spread, low), (300 - spread, low)], colour)]


def scarf(f, colour):
    f.outfit += [R(236, 318, 128, 28, colour, 14), R(318, 330, 26, 80, colour, 10, rot=(-8, 330, 330))]


# ---------------------------------------------------------------- hats (over the head, top at y 150)


def top_hat(f, colour=CHAR, band=RED, tall=105):
    f.hat += [R(205, 138, 190, 20, colour, 10), R(238, 138 - tall, 124, tall + 8, colour, 8),
              R(238, 118, 124, 16, band)]


def tricorn(f, colour=CHAR, trim=GOLD):
    f.hat += [P([(168, 165), (215, 92), (300, 118), (385, 92), (432, 165), (300, 140)], colour),
              P([(205, 150), (300, 128), (395, 150), (300, 137)], trim)]


def bicorne(f, colour=CHAR, trim=GOLD):
    f.hat += [E(300, 120, 175, 42, colour), P([(125, 120), (300, 60), (475, 120)], colour),
              C(300, 112, 14, trim), R(130, 116, 340, 8, trim)]


def beanie(f, colour, pompom=None, cuff=None):
    # Pulled down to the brow, clear of the eyes.
    f.hat += [E(300, 140, 132, 76, colour), R(168, 158, 264, 34, cuff or colour, 17)]
    if pompom:
        f.hat += [C(300, 62, 26, pompom)]


def wizard_hat(f, colour, trim=GOLD, tip=(350, -20)):
    f.hat += [P([(200, 150), (400, 150), tip], colour), E(300, 152, 150, 24, colour),
              star(300, 112, 18, 8, trim), star(335, 60, 11, 5, trim)]


def crown(f, colour=GOLD, jewel=RED):
    f.hat += [P([(195, 165), (195, 70), (240, 115), (270, 45), (300, 105), (330, 45), (360, 115), (405, 70),
                 (405, 165)], colour), C(300, 140, 12, jewel), C(240, 142, 9, SKY), C(360, 142, 9, SKY)]


def horned_helmet(f, colour=STEEL, horns=CREAM):
    f.hat += [P([(180, 175), (110, 90), (118, 48), (150, 110), (215, 140)], horns),
              P([(420, 175), (490, 90), (482, 48), (450, 110), (385, 140)], horns),
              E(300, 170, 135, 92, colour), R(165, 165, 270, 24, GREY, 10)]


def beret(f, colour):
    f.hat += [E(280, 140, 140, 44, colour, rot=(-10, 280, 140)), L(292, 100, 300, 84, 10, colour)]


def fedora(f, colour=CHAR, band=BLACK):
    f.hat += [E(300, 152, 178, 26, colour), R(222, 78, 156, 80, colour, 34), R(222, 124, 156, 16, band)]


def bunny_ears(f, colour=WHITE, inner=PINK):
    f.hat += [E(248, 70, 30, 92, colour, rot=(-14, 248, 150)), E(352, 70, 30, 92, colour, rot=(14, 352, 150)),
              E(248, 76, 14, 70, inner, rot=(-14, 248, 150)), E(352, 76, 14, 70, inner, rot=(14, 352, 150))]


def santa_hat(f):
    f.hat += [P([(178, 160), (422, 160), (430, 110), (360, 50), (300, 40), (250, 70)], RED),
              P([(360, 50), (300, 40), (470, 140), (492, 170)], RED),
              C(492, 178, 26, WHITE), R(170, 142, 260, 36, WHITE, 18)]


def nightcap(f, colour, trim=WHITE, dots=None):
    f.hat += [P([(176, 168), (424, 168), (380, 80), (310, 50), (470, 250)], colour), C(476, 262, 24, trim),
              R(170, 150, 260, 30, trim, 15)]
    for (x, y) in dots or []:
        f.hat += [star(x, y, 12, 5, dots and GOLD)]


def souwester(f, colour=GOLD):
    f.hat += [P([(110, 176), (490, 176), (430, 150), (170, 150)], colour), E(300, 150, 130, 72, colour),
              P([(380, 150), (470, 190), (470, 250), (400, 200)], colour)]


def boater(f, colour=GOLD, band=NAVY):
    f.hat += [E(300, 150, 170, 22, colour), R(228, 92, 144, 60, colour, 8), R(228, 124, 144, 16, band)]


def bonnet(f, colour, ribbon):
    f.back += [E(300, 230, 172, 150, colour)]
    f.hat += [P([(140, 230), (160, 130), (300, 80), (440, 130), (460, 230), (420, 170), (300, 140), (180, 170)],
                colour), L(220, 330, 200, 420, 14, ribbon), L(380, 330, 400, 420, 14, ribbon)]


def judge_wig(f):
    f.hat += [E(300, 150, 140, 60, WHITE)]
    for y in (170, 220, 270, 320):
        f.hat += [C(160, y, 30, WHITE), C(440, y, 30, WHITE)]


def toque(f):
    f.hat += [R(230, 90, 140, 70, WHITE, 8), C(250, 80, 46, WHITE), C(300, 58, 54, WHITE), C(350, 80, 46, WHITE)]


def visor(f, colour):
    f.hat += [R(170, 150, 260, 24, colour, 12), P([(170, 170), (430, 170), (470, 200), (130, 200)], colour)]


def cap(f, colour, peak_side=1):
    f.hat += [E(300, 150, 132, 64, colour)]
    if peak_side > 0:
        f.hat += [P([(330, 160), (470, 170), (480, 190), (330, 198)], colour)]
    else:
        f.hat += [P([(270, 160), (130, 170), (120, 190), (270, 198)], colour)]


def hood(f, colour):
    f.back += [E(300, 240, 170, 160, colour), P([(190, 140), (300, 20), (410, 140)], colour)]


def headphones(f, colour=CHAR, cups=RED):
    f.hat += [P([(155, 240), (170, 120), (300, 80), (430, 120), (445, 240), (420, 240), (410, 140),
                 (300, 110), (190, 140), (180, 240)], colour),
              R(128, 200, 56, 100, cups, 22), R(416, 200, 56, 100, cups, 22)]


def headset_mic(f):
    f.hat += [L(172, 260, 176, 160, 12, CHAR), L(176, 160, 300, 132, 12, CHAR), L(300, 132, 424, 160, 12, CHAR),
              L(424, 160, 428, 260, 12, CHAR), R(410, 220, 34, 60, CHAR, 14), L(424, 270, 350, 320, 8, CHAR),
              C(350, 320, 12, CHAR)]


def flower_crown(f, colours=(GOLD, PINK, WHITE, SKY)):
    for i, x in enumerate(range(180, 440, 40)):
        f.hat += [C(x, 150 - 12 * math.sin(math.pi * (x - 180) / 260), 24, colours[i % len(colours)])]


def goggles(f):
    f.hat += [R(160, 200, 280, 22, CHAR, 11), R(178, 165, 244, 70, SKY, 35), R(290, 170, 20, 60, CHAR)]


def aviators(f):
    f.outfit += []
    f.hat += [R(185, 240, 100, 56, BLACK, 26), R(315, 240, 100, 56, BLACK, 26), R(280, 252, 40, 10, BLACK)]


def glasses(f, colour=CHAR):
    f.hat += [RING(248, 268, 30, 8, colour), RING(352, 268, 30, 8, colour), L(278, 264, 322, 264, 8, colour)]


def headband(f, colour):
    f.hat += [R(168, 180, 264, 28, colour, 14), P([(420, 184), (480, 170), (470, 210), (420, 204)], colour)]


def bow(f, colour, x=360, y=150):
    f.hat += [P([(x - 60, y - 30), (x, y), (x - 60, y + 30)], colour), P([(x + 60, y - 30), (x, y), (x + 60, y + 30)],
                                                                           colour), C(x, y, 14, colour)]


# ---------------------------------------------------------------- props (at a hand; side -1 left, +1 right)


def quill(f, side, colour=WHITE):
    x, y = f.hand(side)
    tip = (x - side * 10, y + 30)
    top = (x + side * 70, y - 150)
    f.front += [P([tip, (top[0] - side * 30, top[1] + 40), top, (top[0] + side * 20, top[1] + 70)], colour),
                L(tip[0], tip[1], x + side * 30, y - 60, 5, GREY)]


def brush(f, side):
    x, y = f.hand(side)
    f.front += [L(x - side * 10, y + 40, x + side * 50, y - 120, 12, DARKBROWN),
                E(x - side * 16, y + 58, 12, 26, BLACK, rot=(-side * 20, x - side * 16, y + 58))]


def blossom_branch(f, x, y, scale=1.0):
    f.back += [L(x, y, x + 120 * scale, y - 110 * scale, 12 * scale, DARKBROWN),
               L(x + 60 * scale, y - 55 * scale, x + 30 * scale, y - 140 * scale, 9 * scale, DARKBROWN)]
    for (dx, dy) in ((120, -110), (30, -140), (80, -70), (0, -20), (140, -60), (60, -150)):
        f.back += [C(x + dx * scale, y + dy * scale, 26 * scale, PINK), C(x + dx * scale, y + dy * scale, 8 * scale, WHITE)]


def big_phone(f, side):
    x, y = f.hand(side)
    left = x + (0 if side > 0 else -150)
    f.front += [R(left, y - 250, 150, 260, CHAR, 24), R(left + 12, y - 230, 126, 210, SKY, 12),
                R(left + 24, y - 210, 80, 26, WHITE, 13), R(left + 44, y - 170, 82, 26, GREEN, 13),
                R(left + 24, y - 130, 70, 26, WHITE, 13)]


def watering_can(f, side):
    x, y = f.hand(side)
    f.front += [R(x + side * 20 - 60, y - 10, 120, 90, TEAL, 16),
                L(x + side * 70, y + 30, x + side * 150, y - 40, 16, TEAL),
                E(x + side * 155, y - 45, 24, 14, TEAL, rot=(side * -40, x + side * 155, y - 45)),
                RING(x + side * 20, y - 10, 40, 12, TEAL)]


def caterpillar(f, x, y):
    for i in range(5):
        f.back += [C(x + i * 34, y - (i % 2) * 8, 22, GREEN if i < 4 else LEAF)]
    f.back += [C(x + 4 * 34 + 10, y - 30, 6, CHAR)]


def scroll(f, side, length=180):
    x, y = f.hand(side)
    f.front += [R(x - 30, y - 10, 60, length, CREAM, 6), R(x - 40, y - 20, 80, 22, BROWN, 11),
                R(x - 40, y + length - 10, 80, 22, BROWN, 11)]


def book(f, side, colour=RED, open_=False):
    x, y = f.hand(side)
    if open_:
        f.front += [P([(x - 90, y - 60), (x, y - 40), (x + 90, y - 60), (x + 90, y + 40), (x, y + 60), (x - 90, y + 40)],
                      colour), P([(x - 80, y - 48), (x - 4, y - 30), (x - 4, y + 46), (x - 80, y + 30)], WHITE),
                    P([(x + 80, y - 48), (x + 4, y - 30), (x + 4, y + 46), (x + 80, y + 30)], WHITE)]
    else:
        f.front += [R(x - 50, y - 70, 100, 130, colour, 8, rot=(side * 12, x, y)),
                    R(x - 38, y - 58, 10, 106, CREAM, 4, rot=(side * 12, x, y))]


def cat(f, x, y, colour=GREY):
    f.back += [E(x, y, 48, 36, colour), C(x + 44, y - 40, 30, colour),
               P([(x + 20, y - 56), (x + 28, y - 92), (x + 44, y - 64)], colour),
               P([(x + 48, y - 66), (x + 66, y - 92), (x + 72, y - 54)], colour),
               L(x - 44, y - 4, x - 80, y - 60, 12, colour)]


def podium(f):
    f.front += [P([(200, 420), (400, 420), (380, 540), (220, 540)], BROWN), R(190, 410, 220, 24, DARKBROWN, 6),
                C(300, 475, 22, GOLD), L(340, 420, 360, 350, 8, CHAR), C(362, 344, 12, CHAR)]


def camera(f, side):
    x, y = f.hand(side)
    f.front += [R(x - 60, y - 70, 120, 80, CHAR, 14), C(x + side * 60, y - 30, 34, GREY), C(x + side * 60, y - 30, 18, SKY),
                R(x - 40, y - 100, 50, 30, CHAR, 8), C(x - 30, y - 120, 26, CHAR), C(x + 20, y - 120, 26, CHAR)]


def typewriter(f):
    f.front += [R(150, 420, 300, 110, CHAR, 20), R(170, 380, 260, 50, GREY, 10), R(210, 330, 180, 80, WHITE, 4),
                R(190, 470, 220, 40, STEEL, 8)]


def mug(f, side, colour=WHITE, steam=False):
    x, y = f.hand(side)
    f.front += [R(x - 34, y - 44, 68, 80, colour, 12), RING(x + side * 40, y - 4, 20, 12, colour)]
    if steam:
        f.front += [L(x - 10, y - 60, x - 20, y - 100, 8, WHITE), L(x + 12, y - 60, x + 20, y - 110, 8, WHITE)]


def sofa(f, colour=BLUE):
    f.back += [R(90, 340, 420, 160, colour, 40), R(70, 390, 80, 140, colour, 30), R(450, 390, 80, 140, colour, 30)]


def magnifier(f, side):
    x, y = f.hand(side)
    cx, cy = x + side * 80, y - 110
    f.front += [L(x, y, cx - side * 34, cy + 34, 16, DARKBROWN), C(cx, cy, 46, SKY), RING(cx, cy, 48, 14, GOLD)]


def trench_coat(f):
    f.back += [P([(228, 330), (372, 330), (400, 500), (200, 500)], "#B08A57")]
    jacket(f, "#B08A57", lapel="#8C6A3F")


def megaphone(f, side, colour=RED):
    x, y = f.hand(side)
    f.front += [P([(x - side * 10, y - 20), (x + side * 120, y - 80), (x + side * 130, y + 30), (x - side * 10, y + 10)],
                  colour), E(x + side * 126, y - 24, 20, 56, WHITE)]


def clapperboard(f, side):
    x, y = f.hand(side)
    f.front += [R(x - 60, y - 40, 120, 90, CHAR, 6), P([(x - 60, y - 44), (x + 60, y - 70), (x + 62, y - 50),
                                                       (x - 58, y - 24)], WHITE)]


def sparkle(f, x, y, r, colour=GOLD):
    f.front += [star(x, y, r, r * 0.35, colour, 4)]


def fishing_rod(f, side):
    x, y = f.hand(side)
    tip = (x + side * 170, y - 260)
    f.front += [L(x, y + 20, tip[0], tip[1], 10, DARKBROWN), L(tip[0], tip[1], tip[0], y + 40, 3, GREY),
                E(tip[0], y + 60, 22, 12, RED)]


def boat(f, colour=BROWN, wide=230):
    f.front += [P([(300 - wide, 440), (300 + wide, 440), (300 + wide - 60, 540), (300 - wide + 60, 540)], colour),
                R(300 - wide, 430, 2 * wide, 20, DARKBROWN, 8)]


def candle(f, side):
    x, y = f.hand(side)
    f.front += [E(x, y + 10, 50, 14, GOLD), R(x - 14, y - 80, 28, 90, WHITE, 6), E(x, y - 102, 12, 22, FLAME),
                RING(x + side * 52, y + 4, 14, 8, GOLD)]


def pitchfork(f, side):
    x, y = f.hand(side)
    top = y - 280
    f.front += [L(x, y + 90, x, top + 40, 12, DARKBROWN), R(x - 44, top + 30, 88, 14, GREY, 6)]
    for dx in (-40, 0, 40):
        f.front += [L(x + dx, top + 36, x + dx, top - 20, 9, GREY)]


def pig(f, x, y):
    f.back += [E(x, y, 70, 52, PINK), C(x + 64, y - 20, 36, PINK), E(x + 94, y - 14, 16, 12, "#E58CA4"),
               P([(x + 50, y - 50), (x + 60, y - 82), (x + 76, y - 52)], PINK), R(x - 50, y + 36, 22, 30, PINK, 8),
               R(x + 26, y + 36, 22, 30, PINK, 8)]


def chocolate(f, side):
    x, y = f.hand(side)
    f.front += [R(x - 50, y - 130, 100, 150, DARKBROWN, 6, rot=(side * 15, x, y)),
                R(x - 56, y - 40, 112, 70, RED, 4, rot=(side * 15, x, y))]


def lantern(f, side, glow=GOLD):
    x, y = f.hand(side)
    f.front += [RING(x, y - 4, 16, 6, CHAR), R(x - 36, y + 10, 72, 16, CHAR, 4), R(x - 30, y + 24, 60, 80, glow, 10),
                R(x - 36, y + 100, 72, 16, CHAR, 4)]


def snowflakes(f, spots):
    for (x, y, r) in spots:
        f.back += [star(x, y, r, r * 0.3, WHITE, 6)]


def explosion(f):
    f.back += [burst(300, 250, 290, 190, FLAME, 12), burst(300, 250, 210, 140, GOLD, 12)]


def champagne(f, side):
    x, y = f.hand(side)
    f.front += [P([(x - 30, y - 110), (x + 30, y - 110), (x, y - 40)], GOLD), L(x, y - 40, x, y + 10, 6, WHITE),
                E(x, y + 12, 24, 6, WHITE), C(x + 6, y - 130, 6, GOLD), C(x - 10, y - 148, 5, GOLD)]


def talking_drum(f, side):
    x, y = f.hand(side)
    f.front += [P([(x - 60, y - 60), (x + 60, y - 60), (x + 20, y + 10), (x + 60, y + 80), (x - 60, y + 80),
                   (x - 20, y + 10)], BROWN), E(x, y - 60, 60, 14, CREAM), E(x, y + 80, 60, 14, CREAM),
                L(x + side * 70, y - 80, x + side * 120, y - 150, 10, DARKBROWN)]


def little_dog(f, x, y, colour=WHITE):
    f.front += [E(x, y, 46, 30, colour), C(x + side_sign(x) * 40, y - 34, 28, colour),
                E(x + side_sign(x) * 28, y - 40, 12, 26, BROWN), L(x - side_sign(x) * 40, y - 10, x - side_sign(x) * 64,
                                                                   y - 44, 10, colour)]


def side_sign(x):
    return -1 if x > 300 else 1


def parrot(f, x, y, colours=(RED, GOLD, SKY)):
    f.hat += [E(x, y, 30, 46, colours[0]), C(x, y - 50, 26, colours[0]),
              P([(x + 18, y - 56), (x + 46, y - 44), (x + 20, y - 34)], colours[1]),
              P([(x - 20, y + 20), (x - 6, y + 110), (x + 16, y + 30)], colours[2]),
              E(x - 24, y + 4, 14, 34, colours[2], rot=(20, x - 24, y + 4)), C(x + 6, y - 56, 5, CHAR)]


def treasure_map(f, side):
    x, y = f.hand(side)
    f.front += [P([(x - 80, y - 70), (x + 80, y - 80), (x + 90, y + 40), (x - 70, y + 50)], "#E9D3A0"),
                L(x - 40, y - 30, x + 40, y + 10, 6, RED), L(x + 20, y - 20, x + 50, y + 16, 6, RED)]


def spellbook(f, side):
    book(f, side, PURPLE, open_=True)
    x, y = f.hand(side)
    sparkle(f, x, y - 100, 22)


def cauldron(f, side):
    x = 300 + side * 160
    f.front += [E(x, 470, 90, 66, CHAR), R(x - 100, 410, 200, 24, CHAR, 12), E(x, 414, 84, 16, GREEN),
                C(x - 30, 390, 18, GREEN), C(x + 20, 370, 14, GREEN), C(x, 340, 10, GREEN)]


def flask(f, side, colour=VIOLET):
    x, y = f.hand(side)
    f.front += [C(x, y - 30, 40, colour), R(x - 12, y - 100, 24, 50, WHITE, 4), R(x - 16, y - 108, 32, 12, BROWN, 4),
                C(x, y - 130, 10, colour)]


def briefcase(f, side):
    x, y = f.hand(side)
    f.front += [R(x - 70, y + 10, 140, 100, CHAR, 12), RING(x, y + 6, 18, 8, CHAR), R(x - 8, y + 40, 16, 16, GOLD, 3)]


def walking_stick(f, side):
    x, y = f.hand(side)
    f.front += [L(x, y + 90, x + side * 20, y - 200, 12, DARKBROWN), C(x + side * 24, y - 210, 16, DARKBROWN)]


def mountains(f):
    f.back += [P([(20, 520), (170, 180), (320, 520)], "#6B7A99"), P([(250, 520), (440, 120), (590, 520)], "#7C8CAB"),
               P([(400, 220), (440, 120), (480, 220), (460, 205), (440, 225), (420, 205)], WHITE)]


def paper_stack(f, side, count=5):
    x, y = f.hand(side)
    for i in range(count):
        f.front += [R(x - 60 + (i % 2) * 8, y - 20 - i * 26, 120, 24, WHITE if i % 2 else CREAM, 4)]


def telescope(f):
    f.back += [L(430, 520, 470, 360, 10, CHAR), L(510, 520, 470, 360, 10, CHAR), L(470, 520, 470, 360, 10, CHAR),
               P([(380, 330), (560, 200), (580, 240), (400, 370)], NAVY), R(540, 190, 40, 70, GOLD, 8,
                                                                          rot=(-35, 560, 225))]


def stars_sky(f, spots, colour=GOLD):
    for (x, y, r) in spots:
        f.back += [star(x, y, r, r * 0.42, colour)]


def screens_wall(f):
    for row in range(2):
        for col in range(4):
            x = 40 + col * 135
            y = 40 + row * 110
            if 160 < x < 380 and row == 1:
                continue
            f.back += [R(x, y, 120, 90, CHAR, 8), R(x + 8, y + 8, 104, 74, SKY if (row + col) % 2 else TEAL, 4)]


def clipboard(f, side):
    x, y = f.hand(side)
    f.front += [R(x - 50, y - 90, 100, 130, BROWN, 8), R(x - 40, y - 76, 80, 108, WHITE, 4),
                R(x - 22, y - 100, 44, 20, GREY, 6)]


def tailcoat(f, colour=NAVY):
    f.back += [P([(230, 400), (180, 520), (250, 500)], colour), P([(370, 400), (420, 520), (350, 500)], colour)]
    jacket(f, colour)
    f.outfit += [P([(285, 330), (315, 330), (300, 370)], WHITE)]


def butterflies(f, spots, colour=GOLD):
    for (x, y, s) in spots:
        f.back += [E(x - 16 * s, y, 18 * s, 26 * s, colour, rot=(-25, x - 16 * s, y)),
                   E(x + 16 * s, y, 18 * s, 26 * s, colour, rot=(25, x + 16 * s, y)), R(x - 3, y - 20 * s, 6, 40 * s,
                                                                                        CHAR, 3)]


def pocket_watch(f, side):
    x, y = f.hand(side)
    f.front += [L(x, y, x + side * 30, y + 60, 5, GOLD), C(x + side * 40, y + 100, 42, GOLD),
                C(x + side * 40, y + 100, 32, WHITE), L(x + side * 40, y + 100, x + side * 40, y + 78, 5, CHAR)]


def dress(f, colour, trim=None):
    f.back += [P([(240, 340), (360, 340), (440, 520), (160, 520)], colour)]
    f.outfit += [R(218, 322, 164, 166, colour, 62)]
    if trim:
        f.outfit += [R(236, 330, 128, 20, trim, 10)]
    f.sleeves = colour


def apron(f, colour=BROWN):
    f.outfit += [R(240, 330, 120, 170, colour, 20), L(250, 330, 272, 300, 8, colour), L(350, 330, 328, 300, 8, colour)]


def hammer(f, side):
    x, y = f.hand(side)
    f.front += [L(x, y + 40, x + side * 30, y - 130, 14, DARKBROWN),
                R(x + side * 30 - 50, y - 170, 100, 50, GREY, 8, rot=(side * 10, x + side * 30, y - 145))]


def anvil(f, side):
    x = 300 + side * 170
    f.front += [P([(x - 100, 430), (x + 90, 430), (x + 60, 470), (x + 40, 470), (x + 50, 530), (x - 60, 530),
                   (x - 40, 470), (x - 70, 470)], CHAR)]


def baby_dragon(f, side):
    x, y = 300 + side * 175, 300
    f.back += [E(x, y + 60, 56, 70, GREEN), C(x, y - 20, 40, GREEN), P([(x - 20, y - 50), (x - 10, y - 90), (x + 6, y - 54)],
                                                                      GREEN),
               P([(x - side * 30, y + 20), (x - side * 140, y - 100), (x - side * 100, y + 40)], LEAF),
               P([(x + side * 30, y + 20), (x + side * 130, y - 110), (x + side * 110, y + 50)], LEAF),
               L(x, y + 120, x + side * 60, y + 200, 16, GREEN), P([(x + side * 30, y - 10), (x + side * 80, y - 30),
                                                                      (x + side * 40, y + 4)], FLAME)]


def armour(f, colour=BROWN):
    f.outfit += [R(230, 330, 140, 140, colour, 40), R(230, 390, 140, 14, DARKBROWN), R(230, 430, 140, 14, DARKBROWN)]


def harpoon(f, side):
    x, y = f.hand(side)
    top = (x + side * 30, y - 300)
    f.front += [L(x - side * 6, y + 100, top[0], top[1], 9, DARKBROWN),
                P([(top[0] - 22, top[1] + 16), (top[0] + side * 4, top[1] - 50), (top[0] + 22, top[1] + 22)], GREY)]


def whale(f):
    f.back += [E(300, 500, 290, 70, BLUE), P([(560, 480), (600, 420), (590, 500), (600, 560)], BLUE),
               L(120, 430, 100, 380, 10, SKY), L(120, 430, 140, 380, 10, SKY)]


def phoenix(f, side):
    x, y = 300 + side * 140, 250
    f.hat += [E(x, y, 36, 50, RED), C(x + side * 10, y - 56, 24, RED), P([(x + side * 30, y - 60),
                                                                          (x + side * 56, y - 52),
                                                                          (x + side * 30, y - 44)], GOLD),
              P([(x, y - 10), (x + side * 150, y - 170), (x + side * 140, y - 90), (x + side * 190, y - 100),
                 (x + side * 60, y + 20)], FLAME),
              P([(x - side * 10, y + 30), (x - side * 40, y + 170), (x + side * 30, y + 40)], GOLD),
              P([(x - 10, y - 70), (x, y - 110), (x + 14, y - 72)], GOLD)]


def lance(f, side):
    x, y = f.hand(side)
    f.front += [L(x - side * 40, y + 60, x + side * 250, y - 300, 12, STEEL), P([(x - 34, y - 40), (x + 34, y - 40),
                                                                                  (x, y + 20)], STEEL)]


def windmill(f):
    cx, cy = 470, 170
    f.back += [P([(cx - 40, 470), (cx + 40, 470), (cx + 24, cy), (cx - 24, cy)], "#D9C7A8")]
    for a in (20, 110, 200, 290):
        f.back += [R(cx, cy - 18, 160, 36, CREAM, 4, rot=(a, cx, cy))]
    f.back += [C(cx, cy, 16, BROWN)]


def round_shield(f, side, colour=RED, boss=GOLD):
    x, y = f.hand(side)
    cx = x + side * 20
    f.front += [C(cx, y, 88, colour), RING(cx, y, 84, 12, BROWN), C(cx, y, 22, boss)]


def longship(f):
    f.back += [P([(40, 430), (560, 430), (500, 520), (100, 520)], BROWN), P([(40, 430), (10, 340), (70, 420)], BROWN),
               P([(560, 430), (590, 340), (530, 420)], BROWN), R(380, 140, 12, 300, DARKBROWN),
               R(330, 160, 220, 180, RED, 6)]


def epaulettes(f, colour=GOLD):
    f.outfit += [E(230, 340, 40, 18, colour), E(370, 340, 40, 18, colour)]
    for x in (196, 216, 236, 356, 376, 396):
        f.outfit += [L(x + 8, 348, x + 8, 376, 6, colour)]


def horse(f):
    f.back += [E(130, 380, 110, 70, BROWN), C(60, 260, 44, BROWN), P([(40, 290), (100, 250), (150, 330), (90, 360)], BROWN),
               L(60, 420, 60, 530, 22, BROWN), L(200, 420, 200, 530, 22, BROWN), P([(80, 230), (60, 200), (110, 220)],
                                                                                     DARKBROWN)]


def throne(f):
    f.back += [R(140, 120, 320, 400, RED, 30), R(120, 300, 60, 220, GOLD, 14), R(420, 300, 60, 220, GOLD, 14),
               P([(140, 140), (180, 60), (220, 140)], GOLD), P([(380, 140), (420, 60), (460, 140)], GOLD)]


def ermine(f):
    robe(f, RED, trim=WHITE, width=170)
    f.outfit += [R(226, 322, 148, 30, WHITE, 15)]


def staff(f, side, orb=SKY):
    x, y = f.hand(side)
    f.front += [L(x, y + 110, x, y - 260, 12, DARKBROWN), C(x, y - 280, 34, orb), C(x, y - 280, 50, orb)]


def planets(f, spots):
    for (x, y, r, colour) in spots:
        f.back += [C(x, y, r, colour), E(x, y, r * 1.7, r * 0.4, GOLD, rot=(-20, x, y))]


def cocoa(f, side):
    mug(f, side, colour=BROWN, steam=True)


def crescent(cx, cy, r, fill):
    # The outer edge round the left, then back along a smaller circle offset to the upper right.
    outer = [(cx + r * math.cos(math.radians(a)), cy + r * math.sin(math.radians(a))) for a in range(40, 321, 10)]
    ix, iy, ir = cx + r * 0.45, cy - r * 0.3, r * 0.8
    inner = [(ix + ir * math.cos(math.radians(a)), iy + ir * math.sin(math.radians(a))) for a in range(250, 79, -10)]
    return P(outer + inner, fill)


def sun(f, x, y, r):
    f.back += [burst(x, y, r * 1.5, r * 1.1, GOLD, 12), C(x, y, r, GOLD)]


def coffee_cup(f, side):
    x, y = f.hand(side)
    f.front += [P([(x - 34, y - 70), (x + 34, y - 70), (x + 26, y + 20), (x - 26, y + 20)], WHITE),
                R(x - 38, y - 84, 76, 18, BROWN, 8), R(x - 30, y - 40, 60, 30, BROWN, 2)]


def medal(f):
    f.outfit += [P([(270, 322), (300, 380), (330, 322), (318, 322), (300, 360), (282, 322)], BLUE), C(300, 400, 28, GOLD)]


def running_kit(f):
    f.outfit += [R(226, 322, 148, 110, BLUE, 50), R(240, 330, 120, 14, WHITE, 7)]
    f.sleeves = BLUE


def egg_basket(f, side):
    x, y = f.hand(side)
    cx = x + side * 30
    f.front += [RING(cx, y + 10, 56, 10, BROWN), C(cx - 34, y + 20, 22, SKY), C(cx, y + 10, 24, PINK),
                C(cx + 34, y + 20, 22, GOLD), P([(cx - 80, y + 30), (cx + 80, y + 30), (cx + 60, y + 110),
                                               (cx - 60, y + 110)], BROWN)]


def daffodils(f, side):
    x, y = f.hand(side)
    for i, (dx, dy) in enumerate(((-40, -150), (0, -190), (40, -140))):
        f.front += [L(x, y, x + dx, y + dy, 8, LEAF), star(x + dx, y + dy, 30, 18, GOLD, 6), C(x + dx, y + dy, 12, FLAME)]


def picnic_blanket(f):
    f.back += [P([(40, 470), (560, 470), (600, 560), (0, 560)], RED)]
    for x in range(40, 560, 80):
        f.back += [P([(x, 470), (x + 40, 470), (x + 30, 560), (x - 10, 560)], WHITE)]


def ice_cream(f, side):
    x, y = f.hand(side)
    f.front += [P([(x - 34, y - 40), (x + 34, y - 40), (x, y + 50)], "#D9A05B"), C(x - 16, y - 60, 30, PINK),
                C(x + 18, y - 62, 30, WHITE), C(x, y - 100, 30, "#8BD3C7")]


def suitcase(f, side, colour=TEAL):
    x, y = f.hand(side)
    f.front += [R(x - 70 + side * 20, y + 10, 140, 120, colour, 16), RING(x + side * 20, y + 6, 20, 10, CHAR),
                R(x - 50 + side * 20, y + 40, 100, 16, GOLD, 6)]


def hawaiian_shirt(f):
    jacket(f, SKY, lapel=WHITE)
    for (x, y) in ((244, 360), (350, 380), (250, 440), (346, 450)):
        f.outfit += [C(x, y, 12, PINK)]


def pumpkin_costume(f):
    f.outfit += [E(300, 420, 140, 100, FLAME), E(250, 420, 40, 96, ORANGE), E(350, 420, 40, 96, ORANGE),
                 P([(250, 390), (270, 360), (290, 390)], CHAR), P([(310, 390), (330, 360), (350, 390)], CHAR),
                 P([(250, 440), (350, 440), (320, 470), (280, 470)], CHAR)]


def pumpkin_lantern(f, side):
    x, y = f.hand(side)
    f.front += [L(x, y, x, y + 30, 6, CHAR), E(x, y + 70, 50, 40, FLAME), E(x, y + 70, 16, 40, ORANGE),
                R(x - 6, y + 20, 12, 14, LEAF), P([(x - 24, y + 60), (x - 10, y + 50), (x - 10, y + 70)], GOLD),
                P([(x + 24, y + 60), (x + 10, y + 50), (x + 10, y + 70)], GOLD)]


def thermos(f, side):
    x, y = f.hand(side)
    f.front += [R(x - 22, y - 90, 44, 140, RED, 12), R(x - 26, y - 104, 52, 22, CHAR, 8)]


def picnic_basket(f, side):
    x, y = f.hand(side)
    cx = x + side * 20
    f.front += [R(cx - 70, y + 30, 140, 90, BROWN, 10), RING(cx, y + 30, 46, 10, DARKBROWN), R(cx - 70, y + 30, 140, 18,
                                                                                              RED, 4)]


def autumn_leaves(f, spots):
    for (x, y, r, colour) in spots:
        f.back += [P([(x, y - r), (x + r * 0.8, y - r * 0.2), (x + r * 0.4, y + r), (x, y + r * 0.6),
                      (x - r * 0.4, y + r), (x - r * 0.8, y - r * 0.2)], colour)]


def sparkler(f, side):
    x, y = f.hand(side)
    f.front += [L(x, y + 20, x + side * 60, y - 140, 6, GREY), burst(x + side * 66, y - 160, 56, 16, GOLD, 8)]


def fireworks(f, spots):
    for (x, y, r, colour) in spots:
        f.back += [burst(x, y, r, r * 0.25, colour, 8)]


def jumper(f, colour=RED, pattern=WHITE):
    jacket(f, colour, open_front=False)
    for x in range(236, 370, 26):
        f.outfit += [P([(x, 380), (x + 12, 368), (x + 24, 380), (x + 12, 392)], pattern)]


def present(f, side):
    x, y = f.hand(side)
    cx = x + side * 30
    f.front += [R(cx - 60, y + 10, 120, 100, GREEN, 6), R(cx - 10, y + 10, 20, 100, RED), R(cx - 60, y + 50, 120, 20, RED)]
    bow(f, RED, cx, y + 8)


def skis(f):
    f.back += [L(60, 540, 560, 450, 18, RED), L(40, 500, 540, 560, 18, BLUE)]


def ski_poles(f, side):
    x, y = f.hand(side)
    f.front += [L(x, y - 30, x + side * 90, y + 130, 8, CHAR), E(x + side * 92, y + 132, 18, 6, CHAR)]


def globe(f, side):
    x, y = f.hand(side)
    cx, cy = x + side * 40, y - 80
    f.front += [L(x, y + 10, cx, cy + 70, 10, GOLD), C(cx, cy, 70, BLUE), P([(cx - 40, cy - 40), (cx, cy - 50),
                                                                         (cx + 10, cy), (cx - 30, cy + 20)], GREEN),
                P([(cx + 20, cy + 20), (cx + 50, cy + 10), (cx + 40, cy + 50)], GREEN), RING(cx, cy, 76, 8, GOLD)]


def book_stack(f, side):
    x = 300 + side * 175
    colours = (RED, BLUE, GREEN, GOLD, VIOLET, TEAL)
    for i in range(6):
        f.front += [R(x - 70 + (i % 3) * 8, 500 - i * 34, 140 - (i % 2) * 20, 30, colours[i], 5)]


def turntables(f):
    f.front += [R(90, 410, 420, 110, CHAR, 18), C(200, 440, 56, BLACK), C(200, 440, 14, RED), C(400, 440, 56, BLACK),
                C(400, 440, 14, RED)]


def hoodie(f, colour):
    hood(f, colour)
    jacket(f, colour, open_front=False)
    f.outfit += [R(256, 420, 88, 40, colour, 16), L(284, 334, 284, 380, 5, WHITE), L(316, 334, 316, 380, 5, WHITE)]


def gaming_mouse(f, side):
    x, y = f.hand(side)
    cx = x + side * 50
    f.front += [E(cx, y - 20, 50, 76, CHAR), L(cx, y - 96, cx, y - 60, 6, GREEN), E(cx, y - 50, 10, 20, GREEN),
                L(cx, y - 96, cx + side * 60, y - 170, 6, CHAR)]


def chameleon(f, side):
    x, y = 300 + side * 160, 200
    f.hat += [E(x, y, 60, 40, GREEN), C(x + side * 56, y - 14, 30, GREEN), C(x + side * 62, y - 20, 10, CHAR),
              RING(x - side * 66, y + 40, 26, 12, GREEN), L(x - 20, y + 30, x - 30, y + 70, 10, GREEN),
              L(x + 20, y + 30, x + 30, y + 70, 10, GREEN)]


def two_tone_jacket(f):
    jacket(f, VIOLET, open_front=False)
    f.outfit += [R(300, 322, 82, 166, TEAL, 0), R(300, 322, 82, 60, TEAL, 0)]
    f.outfit[-2:] = [P([(300, 322), (344, 322), (382, 380), (382, 440), (344, 488), (300, 488)], TEAL)]


def tape_measure(f):
    f.outfit += [L(250, 330, 270, 480, 14, GOLD), L(350, 330, 330, 480, 14, GOLD)]


def scissors(f, side):
    x, y = f.hand(side)
    f.front += [L(x, y, x + side * 120, y - 130, 12, STEEL), L(x, y - 20, x + side * 130, y - 100, 12, STEEL),
                RING(x - side * 14, y + 18, 18, 8, RED), RING(x + side * 4, y + 24, 18, 8, RED)]


def swatches(f, side):
    x, y = f.hand(side)
    colours = (PINK, SKY, GOLD, GREEN)
    for i, c in enumerate(colours):
        f.front += [R(x - 40, y - 40, 60, 90, c, 6, rot=(side * (i * 18 - 10), x, y + 40))]


def plane_ticket(f, side):
    x, y = f.hand(side)
    f.front += [R(x - 70, y - 110, 140, 80, WHITE, 8, rot=(side * -15, x, y - 70)),
                R(x - 70, y - 110, 40, 80, SKY, 8, rot=(side * -15, x, y - 70))]


def plane(f):
    f.back += [P([(40, 110), (250, 90), (290, 70), (300, 100), (250, 120), (60, 130)], WHITE),
               P([(150, 100), (200, 40), (220, 40), (200, 100)], SKY), P([(150, 120), (210, 170), (230, 170), (200, 115)],
                                                                         SKY)]


def sheet_music(f, side):
    x, y = f.hand(side)
    f.front += [R(x - 60, y - 120, 120, 150, WHITE, 4, rot=(side * 10, x, y))]
    for i in range(4):
        f.front += [R(x - 48, y - 100 + i * 30, 96, 4, CHAR, 0, rot=(side * 10, x, y))]


def music_notes(f, spots):
    for (x, y, s) in spots:
        f.back += [E(x, y, 20 * s, 15 * s, CHAR, rot=(-20, x, y)), L(x + 18 * s, y - 4, x + 18 * s, y - 90 * s, 8 * s, CHAR),
                   P([(x + 18 * s, y - 90 * s), (x + 50 * s, y - 70 * s), (x + 18 * s, y - 60 * s)], CHAR)]


def microphone_stand(f):
    f.front += [L(470, 530, 470, 260, 10, CHAR), E(470, 532, 50, 10, CHAR), R(452, 210, 36, 60, GREY, 18)]


def sequins(f):
    jacket(f, PURPLE, lapel=GOLD)
    for (x, y) in ((240, 350), (360, 350), (250, 400), (350, 410), (246, 450), (354, 456)):
        f.outfit += [star(x, y, 10, 4, GOLD, 4)]


def suit(f, colour=NAVY, tie=RED):
    jacket(f, colour)
    f.outfit += [P([(292, 330), (308, 330), (314, 420), (300, 440), (286, 420)], tie)]


def wellies(f, colour=GREEN):
    f.feet = colour
    f.front += [R(226, 440, 60, 60, colour, 10), R(314, 440, 60, 60, colour, 10)]


def wheelbarrow(f):
    f.back += [P([(360, 400), (580, 400), (550, 480), (390, 480)], RED), C(550, 510, 30, CHAR),
               L(400, 480, 390, 530, 10, CHAR)]
    for (x, y) in ((420, 380), (470, 370), (520, 384)):
        f.back += [P([(x - 16, y), (x + 16, y), (x, y + 60)], FLAME), L(x, y, x - 10, y - 30, 8, GREEN),
                   L(x, y, x + 10, y - 30, 8, GREEN)]


def carrot(f, side):
    x, y = f.hand(side)
    f.front += [P([(x - 20, y - 10), (x + 20, y - 10), (x + side * 80, y + 110)], FLAME),
                L(x, y - 10, x - 20, y - 60, 10, GREEN), L(x, y - 10, x + 14, y - 64, 10, GREEN)]


def cardigan(f, colour):
    jacket(f, colour, lapel=WHITE)
    for y in (360, 400, 440):
        f.outfit += [C(300, y, 7, GOLD)]


def dance_pose_lines(f):
    f.back += [L(110, 200, 60, 150, 10, GOLD), L(100, 250, 40, 250, 10, GOLD), L(490, 200, 540, 150, 10, GOLD),
               L(500, 250, 560, 250, 10, GOLD)]


def overalls(f, colour=BLUE):
    f.outfit += [R(236, 380, 128, 108, colour, 30), R(252, 330, 96, 70, colour, 10), L(256, 334, 240, 326, 12, colour),
                 L(344, 334, 360, 326, 12, colour), C(262, 350, 6, GOLD), C(338, 350, 6, GOLD)]


# ---------------------------------------------------------------- the characters


def character(ident):
    f = Figure()
    if ident == "original":
        f = Figure(left="up", right="up")
        sparkle(f, 90, 200, 40)
        sparkle(f, 510, 200, 40)
        sparkle(f, 300, 40, 26)
    elif ident == "haiku":
        f = Figure(left="out", right="low")
        robe(f, "#3B5BA5", trim=PINK)
        brush(f, -1)
        blossom_branch(f, 400, 330, 1.1)
        f.hat += [E(300, 150, 110, 30, "#D9C7A8"), P([(190, 150), (300, 70), (410, 150)], "#D9C7A8")]
    elif ident == "texter":
        f = Figure(left="out", right="out")
        big_phone(f, 1)
        cap(f, RED, peak_side=-1)
    elif ident == "bard":
        f = Figure(left="up", right="out")
        jacket(f, "#8B2E3C", lapel=GOLD)
        scroll(f, 1, 140)
        f.outfit += [E(300, 330, 92, 26, WHITE)]
        quill(f, -1)
        beret(f, "#8B2E3C")
        f.hat += [P([(340, 110), (420, 30), (400, 110)], WHITE)]
    elif ident == "gardener":
        f = Figure(left="low", right="out")
        overalls(f, LEAF)
        watering_can(f, 1)
        caterpillar(f, 40, 510)
        f.hat += [E(300, 150, 170, 28, "#E3C67B"), E(300, 130, 110, 50, "#E3C67B")]
    elif ident == "statesman":
        f = Figure(left="low", right="low")
        jacket(f, CHAR, lapel=WHITE)
        f.back += [P([(222, 420), (200, 540), (300, 520), (400, 540), (378, 420)], CHAR)]
        top_hat(f, CHAR, BLACK, tall=140)
        f.hat += [P([(196, 312), (404, 312), (372, 352), (300, 378), (228, 352)], BLACK)]
    elif ident == "popstar":
        f = Figure(left="up", right="out")
        sequins(f)
        headset_mic(f)
        stars_sky(f, [(90, 110, 56), (520, 300, 40), (80, 440, 36)], GOLD)
        f.front += [L(432, 372, 500, 250, 14, CHAR), R(478, 196, 52, 74, GREY, 26, rot=(30, 504, 233))]
    elif ident == "grower":
        f = Figure(left="low", right="out")
        overalls(f, BROWN)
        wellies(f)
        wheelbarrow(f)
        carrot(f, -1)
        cap(f, GREEN)
    elif ident == "scribe":
        f = Figure(left="out", right="low")
        jacket(f, BLUE, lapel=WHITE)
        tricorn(f)
        quill(f, -1)
        scroll(f, 1, 150)
    elif ident == "storyteller":
        f = Figure(left="out", right="low")
        cardigan(f, "#C98A5B")
        book(f, -1, GOLD, open_=True)
        cat(f, 470, 470, GREY)
        glasses(f)
    elif ident == "orator":
        f = Figure(left="up", right="up")
        suit(f)
        podium(f)
        f.back += [L(520, 530, 520, 90, 10, GREY), P([(520, 90), (600, 110), (580, 160), (600, 210), (520, 190)], BLUE)]
        f.front += [R(150, 470, 300, 70, BROWN, 6)]
    elif ident == "filmmaker":
        f = Figure(left="low", right="out")
        beanie(f, "#D9544D")
        camera(f, 1)
        f.back += [C(110, 150, 80, CHAR), C(110, 150, 22, GREY)]
        for a in range(0, 360, 72):
            f.back += [C(110 + 48 * math.cos(math.radians(a)), 150 + 48 * math.sin(math.radians(a)), 16, GREY)]
        jacket(f, CHAR, lapel=GREY)
    elif ident == "novelist":
        f = Figure(left="out", right="out")
        jacket(f, "#8C6A4F", lapel=CREAM)
        typewriter(f)
        glasses(f)
        f.back += [L(150, 370, 90, 300, 14, CREAM)]
    elif ident == "sitcom":
        f = Figure(left="low", right="out")
        sofa(f)
        mug(f, 1, RED)
        f.hat += [R(170, 160, 260, 20, GOLD, 10)]
    elif ident == "detective":
        f = Figure(left="low", right="up")
        trench_coat(f)
        magnifier(f, 1)
        fedora(f, "#6B5440")
    elif ident == "director":
        f = Figure(left="out", right="out")
        beret(f, BLACK)
        megaphone(f, -1)
        clapperboard(f, 1)
    elif ident == "bollywood":
        f = Figure(left="up", right="up")
        dress(f, GOLD, trim=RED)
        f.back += [P([(240, 380), (360, 380), (470, 520), (130, 520)], GOLD)]
        dance_pose_lines(f)
        f.hat += [E(300, 160, 130, 40, RED), C(300, 126, 16, GOLD), P([(300, 126), (330, 60), (290, 70)], WHITE)]
    elif ident == "fisherman":
        f = Figure(left="out", right="low")
        souwester(f)
        jacket(f, GOLD, lapel=GOLD)
        boat(f, BROWN, 230)
        fishing_rod(f, -1)
    elif ident == "scrooge":
        f = Figure(left="low", right="out")
        dress(f, WHITE)
        nightcap(f, "#C8C2B8", WHITE)
        candle(f, 1)
    elif ident == "farmer":
        f = Figure(left="up", right="low")
        overalls(f, BLUE)
        pitchfork(f, -1)
        pig(f, 420, 470)
        f.hat += [E(300, 150, 180, 26, "#E3C67B"), R(220, 90, 160, 66, "#E3C67B", 24)]
    elif ident == "chocolatier":
        f = Figure(left="low", right="out")
        jacket(f, WHITE, lapel=CREAM)
        toque(f)
        chocolate(f, 1)
    elif ident == "winter":
        f = Figure(left="out", right="low")
        jacket(f, "#C9B79C", lapel=WHITE)
        f.back += [P([(210, 330), (390, 330), (420, 520), (180, 520)], "#C9B79C")]
        scarf(f, RED)
        lantern(f, -1)
        snowflakes(f, [(90, 120, 30), (510, 110, 36), (520, 300, 24), (70, 330, 22), (460, 450, 26)])
        beanie(f, WHITE, pompom=RED)
    elif ident == "actionhero":
        f = Figure(left="low", right="low")
        explosion(f)
        jacket(f, BLACK, lapel=CHAR)
        aviators(f)
    elif ident == "gatsby":
        f = Figure(left="low", right="up")
        for a in range(-80, 81, 20):
            f.back += [R(296, 60, 8, 200, GOLD, 4, rot=(a, 300, 260))]
        tailcoat(f, BLACK)
        champagne(f, 1)
        f.hat += [R(214, 130, 172, 18, BLACK, 9), R(244, 70, 112, 70, BLACK, 10), R(244, 116, 112, 14, WHITE)]
        sparkle(f, 110, 200, 30)
    elif ident == "drummer":
        f = Figure(left="out", right="out")
        robe(f, "#D97B29", trim=GREEN, width=130)
        talking_drum(f, 1)
        f.hat += [E(300, 150, 140, 50, GREEN), P([(170, 150), (200, 70), (300, 100), (400, 70), (430, 150)], GREEN)]
    elif ident == "rower":
        f = Figure(left="out", right="low")
        jacket(f, RED, lapel=WHITE)
        for x in (234, 262, 338, 366):
            f.outfit += [R(x - 6, 330, 12, 150, WHITE)]
        boater(f)
        little_dog(f, 470, 470, WHITE)
        f.front += [L(60, 480, 200, 330, 14, BROWN), E(60, 490, 30, 14, BROWN, rot=(-45, 60, 490))]
    elif ident == "pirate":
        f = Figure(left="out", right="low")
        tricorn(f, BLACK, WHITE)
        f.hat += [P([(280, 140), (320, 140), (300, 126)], WHITE)]
        jacket(f, RED, lapel=GOLD)
        parrot(f, 440, 230)
        treasure_map(f, -1)
    elif ident == "apprentice":
        f = Figure(left="out", right="up")
        robe(f, NAVY, width=140)
        f.back += [star(250, 460, 14, 6, GOLD)]
        wizard_hat(f, NAVY, tip=(250, -10))
        spellbook(f, -1)
        f.front += [L(440, 300, 480, 200, 8, DARKBROWN), star(484, 190, 22, 9, GOLD)]
    elif ident == "potions":
        f = Figure(left="out", right="low")
        robe(f, PURPLE)
        cauldron(f, 1)
        flask(f, -1, GREEN)
        f.hat += [E(300, 150, 140, 40, PURPLE), P([(210, 150), (390, 150), (340, 60), (260, 60)], PURPLE)]
    elif ident == "agent":
        f = Figure(left="up", right="out")
        f.back += [P([(230, 330), (370, 330), (460, 530), (140, 530)], CHAR)]
        suit(f, BLACK, BLACK)
        fedora(f, BLACK)
        aviators(f)
        briefcase(f, 1)
        f.front += [R(140, 220, 50, 84, CHAR, 8), L(152, 226, 152, 170, 6, CHAR), R(148, 234, 34, 24, GREEN, 4)]
    elif ident == "adventurer":
        f = Figure(left="low", right="out")
        mountains(f)
        hood(f, LEAF)
        cape(f, LEAF, 120)
        walking_stick(f, 1)
    elif ident == "barrister":
        f = Figure(left="out", right="out")
        robe(f, BLACK, trim=WHITE, width=130)
        judge_wig(f)
        paper_stack(f, -1, 6)
        book(f, 1, RED)
    elif ident == "astronomer":
        f = Figure(left="low", right="out")
        robe(f, NAVY, width=110)
        telescope(f)
        stars_sky(f, [(80, 90, 30), (180, 60, 18), (90, 260, 22), (60, 420, 16)], GOLD)
        f.hat += [E(300, 150, 130, 40, NAVY), P([(230, 150), (370, 150), (300, 80)], NAVY)]
    elif ident == "showrunner":
        f = Figure(left="out", right="low")
        screens_wall(f)
        headset_mic(f)
        clipboard(f, -1)
        jacket(f, GREY, lapel=WHITE)
    elif ident == "regency":
        f = Figure(left="out", right="low")
        tailcoat(f, "#3B5B8A")
        top_hat(f, CHAR, CHAR, tall=80)
        f.outfit += [E(300, 334, 40, 20, WHITE)]
        f.front += [L(150, 372, 70, 530, 10, BLACK), C(150, 366, 12, GOLD)]
        book(f, 1, "#3B5B8A")
    elif ident == "dreamer":
        f = Figure(left="low", right="up")
        butterflies(f, [(100, 150, 1.4), (500, 120, 1.1), (90, 360, 1.0), (510, 330, 1.2), (200, 50, 0.9)])
        pocket_watch(f, -1)
    elif ident == "governess":
        f = Figure(left="low", right="up")
        dress(f, "#5A4A6A", trim=WHITE)
        bonnet(f, "#D9C7A8", "#5A4A6A")
        candle(f, 1)
    elif ident == "blacksmith":
        f = Figure(left="low", right="up")
        apron(f)
        hammer(f, 1)
        anvil(f, -1)
    elif ident == "dragontamer":
        f = Figure(left="out", right="low")
        armour(f)
        baby_dragon(f, -1)
        f.hat += [R(168, 160, 264, 26, BROWN, 13)]
    elif ident == "captain":
        f = Figure(left="low", right="out")
        whale(f)
        jacket(f, NAVY, lapel=GOLD)
        harpoon(f, 1)
        f.hat += [E(300, 150, 150, 30, NAVY), R(220, 100, 160, 56, WHITE, 16), R(220, 140, 160, 16, BLACK)]
    elif ident == "phoenix":
        f = Figure(left="low", right="low")
        phoenix(f, 1)
        robe(f, "#8B2E3C")
    elif ident == "knight":
        f = Figure(left="low", right="out")
        windmill(f)
        armour(f, STEEL)
        lance(f, 1)
        f.hat += [E(300, 170, 140, 100, STEEL), R(200, 210, 200, 16, CHAR, 8)]
        f.face = False
        f.front += [R(205, 200, 190, 120, STEEL, 40), R(215, 240, 170, 14, CHAR, 7)]
    elif ident == "viking":
        f = Figure(left="out", right="low")
        longship(f)
        horned_helmet(f)
        round_shield(f, -1)
        f.outfit += [E(300, 340, 70, 40, "#B08A57")]
    elif ident == "general":
        f = Figure(left="low", right="low")
        horse(f)
        jacket(f, NAVY, lapel=WHITE)
        epaulettes(f)
        bicorne(f)
    elif ident == "king":
        f = Figure(left="low", right="out")
        throne(f)
        ermine(f)
        crown(f)
        f.front += [L(422, 380, 440, 250, 12, GOLD), C(442, 240, 22, GOLD)]
    elif ident == "archmage":
        f = Figure(left="low", right="up")
        robe(f, PURPLE, trim=GOLD, width=180)
        planets(f, [(90, 140, 30, SKY), (90, 380, 22, PINK)])
        wizard_hat(f, PURPLE, tip=(320, -60))
        staff(f, 1)
        stars_sky(f, [(500, 520, 16), (120, 520, 14)], GOLD)
    # ---- specials
    elif ident == "nightowl":
        f = Figure(left="low", right="out")
        f = Figure(left="out", right="low")
        robe(f, "#5A6FA8", width=100)
        f.hat += [P([(176, 168), (424, 168), (290, 50), (220, 80), (130, 250)], NAVY), C(124, 262, 24, GOLD),
                  R(170, 150, 260, 30, GOLD, 15), star(300, 110, 14, 6, GOLD), star(250, 90, 10, 4, GOLD)]
        cocoa(f, -1)
        f.back += [crescent(480, 110, 72, GOLD)]
        stars_sky(f, [(520, 300, 20), (440, 230, 12)], GOLD)
    elif ident == "earlybird":
        f = Figure(left="up", right="low")
        sun(f, 110, 110, 60)
        visor(f, GOLD)
        coffee_cup(f, 1)
    elif ident == "marathon":
        f = Figure(left="low", right="up")
        f.back += [R(10, 440, 580, 26, WHITE, 4), R(10, 440, 100, 26, RED, 4), R(490, 440, 100, 26, RED, 4),
                   L(20, 440, 20, 540, 10, GREY), L(580, 440, 580, 540, 10, GREY)]
        running_kit(f)
        headband(f, RED)
        medal(f)
        f.front += [C(470, 200, 44, GOLD), star(470, 200, 24, 10, FLAME), L(432, 286, 450, 236, 10, BLUE)]
        f.back += [L(40, 380, 150, 380, 14, SKY), L(20, 430, 140, 430, 14, SKY), L(50, 480, 150, 480, 14, SKY)]
    elif ident == "easter":
        f = Figure(left="low", right="low")
        bunny_ears(f)
        egg_basket(f, 1)
        f.front += [C(120, 500, 26, PINK), C(170, 510, 24, SKY)]
    elif ident == "spring":
        f = Figure(left="out", right="low")
        flower_crown(f)
        daffodils(f, -1)
        picnic_blanket(f)
        butterflies(f, [(500, 160, 1.2), (470, 300, 0.9)], PINK)
    elif ident == "summer":
        f = Figure(left="up", right="low")
        f = Figure(left="out", right="low")
        hawaiian_shirt(f)
        ice_cream(f, -1)
        suitcase(f, 1)
        aviators(f)
        f.back += [L(500, 520, 470, 160, 22, BROWN)]
        for a in (-60, -20, 20, 60, 100):
            f.back += [E(530, 150, 80, 20, GREEN, rot=(a - 20, 470, 150))]
    elif ident == "halloween":
        f = Figure(left="low", right="out")
        pumpkin_costume(f)
        pumpkin_lantern(f, 1)
        for (x, y, s) in ((110, 110, 1.0), (200, 60, 0.7), (500, 120, 0.8)):
            f.back += [P([(x - 70 * s, y - 10 * s), (x - 30 * s, y - 30 * s), (x, y), (x + 30 * s, y - 30 * s),
                          (x + 70 * s, y - 10 * s), (x + 30 * s, y + 10 * s), (x, y + 20 * s),
                          (x - 30 * s, y + 10 * s)], CHAR)]
        f.hat += [R(290, 100, 20, 60, LEAF, 6), E(330, 110, 34, 14, LEAF, rot=(-20, 330, 110))]
    elif ident == "autumn":
        f = Figure(left="out", right="low")
        beanie(f, FLAME, pompom=None, cuff=BROWN)
        thermos(f, -1)
        picnic_basket(f, 1)
        autumn_leaves(f, [(80, 100, 30, FLAME), (520, 140, 34, RED), (60, 300, 26, GOLD), (520, 330, 24, BROWN)])
    elif ident == "bonfire":
        f = Figure(left="low", right="up")
        beanie(f, BLUE, pompom=WHITE, cuff=WHITE)
        sparkler(f, 1)
        fireworks(f, [(100, 120, 70, RED), (90, 330, 50, GOLD), (500, 420, 50, VIOLET)])
    elif ident == "christmas":
        f = Figure(left="low", right="out")
        santa_hat(f)
        jumper(f)
        present(f, 1)
        f.back += [P([(110, 60), (40, 200), (80, 200), (20, 340), (80, 340), (0, 480), (220, 480), (140, 340),
                      (200, 340), (140, 200), (180, 200)], FOREST), R(96, 480, 28, 40, BROWN), star(110, 60, 26, 11, GOLD)]
    elif ident == "snowy":
        f = Figure(left="out", right="out")
        skis(f)
        goggles(f)
        ski_poles(f, -1)
        ski_poles(f, 1)
        jacket(f, SKY, lapel=WHITE)
        snowflakes(f, [(90, 120, 34), (510, 150, 28), (300, 40, 22)])
    # ---- skills
    elif ident == "parrot":
        f = Figure(left="out", right="low")
        parrot(f, 150, 270, (GREEN, GOLD, BLUE))
        f.back += [R(380, 70, 180, 100, WHITE, 40), P([(420, 160), (400, 210), (460, 165)], WHITE),
                   R(150, 70, 150, 80, WHITE, 36), P([(200, 145), (190, 190), (240, 148)], WHITE)]
    elif ident == "globetrotter":
        f = Figure(left="out", right="low")
        cap(f, "#C9B79C")
        globe(f, -1)
        treasure_map(f, 1)
        f.outfit += [R(226, 360, 148, 20, BROWN, 10)]
    elif ident == "librarian":
        f = Figure(left="low", right="out")
        cardigan(f, "#6B8F71")
        glasses(f)
        book_stack(f, -1)
        book(f, 1, BLUE)
        f.hat += [C(300, 130, 40, DARKBROWN)]
    elif ident == "dj":
        f = Figure(left="up", right="out")
        headphones(f)
        turntables(f)
        music_notes(f, [(90, 160, 1.0), (510, 150, 1.1)])
    elif ident == "gamer":
        f = Figure(left="low", right="out")
        hoodie(f, "#4A5A7A")
        gaming_mouse(f, 1)
        f.back += [R(30, 160, 170, 120, CHAR, 12), R(42, 172, 146, 96, TEAL, 6), R(100, 280, 14, 60, CHAR),
                   R(60, 336, 94, 12, CHAR, 6)]
    elif ident == "chameleon":
        f = Figure(left="out", right="low")
        two_tone_jacket(f)
        chameleon(f, 1)
        f.back += [L(120, 530, 220, 280, 16, BROWN), L(160, 410, 80, 330, 12, BROWN), E(80, 320, 30, 16, LEAF)]
    elif ident == "tailor":
        f = Figure(left="out", right="out")
        tape_measure(f)
        scissors(f, 1)
        swatches(f, -1)
        f.front += [C(300, 470, 0.1, WHITE)]
        f.back += [R(80, 120, 16, 360, BROWN), E(88, 120, 40, 50, "#D9C7A8")]
    elif ident == "jetsetter":
        f = Figure(left="up", right="low")
        aviators(f)
        plane(f)
        suitcase(f, 1, RED)
        plane_ticket(f, -1)
    elif ident == "opera":
        f = Figure(left="up", right="out")
        cape(f, "#8B2E3C", 200, 540)
        sheet_music(f, 1)
        music_notes(f, [(100, 130, 1.3)])
        f.outfit += [E(300, 330, 70, 22, WHITE)]
    else:
        raise KeyError(ident)
    return f


IDS = ["original",
       "haiku", "texter", "bard", "gardener", "statesman", "popstar", "grower", "scribe", "storyteller", "orator",
       "filmmaker", "novelist", "sitcom", "detective", "director", "bollywood", "fisherman", "scrooge", "farmer",
       "chocolatier", "winter", "actionhero", "gatsby", "drummer", "rower", "pirate", "apprentice", "potions",
       "agent", "adventurer", "barrister", "astronomer", "showrunner", "regency", "dreamer", "governess",
       "blacksmith", "dragontamer", "captain", "phoenix", "knight", "viking", "general", "king", "archmage",
       "nightowl", "earlybird", "marathon", "easter", "spring", "summer", "halloween", "autumn", "bonfire",
       "christmas", "snowy",
       "parrot", "globetrotter", "librarian", "dj", "gamer", "chameleon", "tailor", "jetsetter", "opera"]


def svg_document(shapes):
    body = "\n".join("  " + s.svg() for s in shapes if not (s.kind == "ellipse" and s.g["rx"] < 1))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" version="1.2" baseProfile="tiny" '
            'width="%d" height="%d" viewBox="0 0 %d %d">\n%s\n</svg>\n') % (SIZE, SIZE, SIZE, SIZE, body)


def full_mascot():
    # The tray icon's head alone, in its own 600-unit square, as the tray and the about screens
    # show it.
    global HEAD_SCALE, HEAD_DX, HEAD_DY
    saved = HEAD_SCALE, HEAD_DX, HEAD_DY
    HEAD_SCALE, HEAD_DX, HEAD_DY = 1.0, 0.0, 0.0
    shapes = head(True)
    HEAD_SCALE, HEAD_DX, HEAD_DY = saved
    return shapes


def mask(shapes, n=64):
    step = SIZE / n
    return [any(s.contains((i + 0.5) * step, (j + 0.5) * step) for s in shapes if not s.fill.endswith("00000000"))
            for j in range(n) for i in range(n)]


def iou(a, b):
    inter = sum(1 for x, y in zip(a, b) if x and y)
    union = sum(1 for x, y in zip(a, b) if x or y)
    return inter / union if union else 1.0


def main():
    check_only = "--check" in sys.argv
    pictures = {i: character(i).shapes() for i in IDS}
    masks = {i: mask(s) for i, s in pictures.items()}
    worst = []
    for a in range(len(IDS)):
        for b in range(a + 1, len(IDS)):
            value = iou(masks[IDS[a]], masks[IDS[b]])
            worst.append((value, IDS[a], IDS[b]))
    worst.sort(reverse=True)
    for value, a, b in worst[:12]:
        print("%.3f  %s / %s" % (value, a, b))
    for i in IDS:
        cover = sum(masks[i]) / len(masks[i])
        if not 0.12 <= cover <= 0.85:
            print("coverage %.2f out of range: %s" % (cover, i))
            return 1
    if worst[0][0] >= MAX_IOU and "--force" not in sys.argv:
        print("outlines too alike")
        return 1
    if check_only:
        return 0
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "art")
    os.makedirs(out, exist_ok=True)
    for i, shapes in pictures.items():
        with open(os.path.join(out, "tavry-%s.svg" % i), "w", encoding="utf-8") as f:
            f.write(svg_document(shapes))
    with open(os.path.join(out, "TavryFull.svg"), "w", encoding="utf-8") as f:
        f.write(svg_document(full_mascot()))
    print("wrote %d pictures" % (len(pictures) + 1))
    return 0


if __name__ == "__main__":
    sys.exit(main())
