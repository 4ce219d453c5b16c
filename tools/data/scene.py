"""Synthetic detector scenes: barcodes placed by perspective onto clutter.

A scene is composed at a camera-like source resolution, degraded there, then
scaled to the detector input with the library's bilinear arithmetic. Labels
are the four symbol corners (quiet zone excluded) in detector-input pixels,
clockwise on the image starting at the symbol's own top-left, and the class
(1 = two-dimensional, 2 = one-dimensional incl. PDF417).
"""
import glob
import io
import math

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

from gray_resize import detector_input_size, resize_gray
from symbols import ONE_D
import textures

INPUT_SIZE = 320
LINEAR = {"code128", "code39", "code93", "codabar", "ean13", "ean8", "upca", "upce", "itf"}

# (width, height) of source frames; each ratio maps to one detector shape.
# Small and elongated frames stand for crops handed over whole: the client
# scales them up to the detector input.
SOURCE_SIZES = [
    ((640, 480), 0.08), ((1280, 960), 0.1), ((1920, 1440), 0.07),
    ((480, 640), 0.06), ((960, 1280), 0.08), ((1440, 1920), 0.06),
    ((1280, 720), 0.06), ((1920, 1080), 0.05), ((720, 1280), 0.06), ((1080, 1920), 0.04),
    ((480, 480), 0.1), ((1000, 1000), 0.14), ((1440, 1440), 0.1),
    ((240, 240), 0.06), ((120, 120), 0.03), ((320, 240), 0.04),
    ((480, 240), 0.04), ((960, 480), 0.02), ((240, 480), 0.02),
    ((450, 150), 0.03), ((1200, 400), 0.02),
]
# Tight crops of one linear or stacked code handed over whole (a label strip,
# a cut-out from a scan or a screenshot): frames of 3:1 to 16:1 that the code
# fills, often cut into its bars. `generate.py --strips` draws from these alone.
STRIP_SIZES = [
    ((160, 48), 0.15), ((200, 50), 0.15), ((240, 40), 0.15), ((400, 50), 0.15),
    ((600, 50), 0.15), ((720, 45), 0.1), ((1280, 320), 0.08), ((1600, 200), 0.07),
]
# Share of strip scenes whose symbol is linear or PDF417 rather than any format.
STRIP_LINEAR = 0.85


def source_sizes(strips=False):
    """(width, height) frame sizes and their weights: strip frames or all others."""
    return STRIP_SIZES if strips else SOURCE_SIZES


# Share of scenes with symbols that are one close-up symbol filling much of the frame.
CLOSE_UP = 0.4
# Share of close-ups cropped into the symbol itself.
CUT_CLOSE_UP = 0.3
# A two-dimensional symbol filling the frame (`fill_frame`): its extent as a
# share of what the frame allows, from just inside the edges to cut by them.
FILL_FRAME = (0.97, 1.2)
# Thin crops (`make_thin_crop`): the share whose symbol is a thin Data Matrix
# rectangle rather than a thin linear symbol, the least ratio of a thin
# rectangle's sides, the bar height of a thin linear symbol as a share of
# its length, and the symbol's turned extent as a share of the frame.
THIN_CROP_RECTANGLE = 0.5
THIN_RECTANGLE_RATIO = 4
THIN_BARS = (0.04, 0.15)
THIN_CROP_FILL = (0.5, 0.9)

_FONTS = sorted(glob.glob("/usr/share/fonts/truetype/dejavu/*.ttf")) or [None]
_WORDS = ("LOT EXP BEST BEFORE NET WT INGREDIENTS SERIAL No. REF QTY 500g "
          "PRICE TOTAL www example com 2024 MADE IN batch item SKU label "
          "Invoice Order Ship To From Tel 0800 Kg mL product code").split()


def homography(src, dst):
    """3x3 matrix mapping the four src points to the four dst points."""
    a, b = [], []
    for (x, y), (u, v) in zip(src, dst):
        a.append([x, y, 1, 0, 0, 0, -u * x, -u * y]); b.append(u)
        a.append([0, 0, 0, x, y, 1, -v * x, -v * y]); b.append(v)
    h = np.linalg.solve(np.array(a, float), np.array(b, float))
    return np.append(h, 1.0).reshape(3, 3)


def apply_h(h, pts):
    pts = np.asarray(pts, float)
    p = np.c_[pts, np.ones(len(pts))] @ h.T
    return p[:, :2] / p[:, 2:3]


# Least difference, in gray levels after degradation, between the mean of a
# symbol's dark and light module pixels for it to count as visible.
MIN_MODULE_CONTRAST = 8


class ModuleMasks:
    """Where a placed symbol's dark and light modules lie on the canvas: the
    pixels its warp rendered mostly as ink or mostly as paper."""

    def __init__(self, dark, light, x0, y0):
        self.dark, self.light = dark, light
        self.x0, self.y0 = x0, y0

    @staticmethod
    def of_warp(warped, alpha, ink, paper, x0, y0):
        """The masks of a symbol warped onto the canvas at (x0, y0) with coverage `alpha`."""
        darkness = (paper - warped) / (paper - ink)
        solid = alpha > 0.99
        return ModuleMasks(solid & (darkness > 0.75), solid & (darkness < 0.25), x0, y0)

    def contrast(self, image):
        """Mean light minus mean dark module level in `image` (the canvas after
        degradation), in absolute gray levels; infinite where the warp left no
        pure module pixels to judge by."""
        if not self.dark.any() or not self.light.any():
            return math.inf
        h, w = self.dark.shape
        crop = np.asarray(image)[self.y0:self.y0 + h, self.x0:self.x0 + w].astype(np.float32)
        return abs(float(crop[self.light].mean()) - float(crop[self.dark].mean()))


class SceneMaker:
    def __init__(self, symbols, classes, names, backgrounds, seed):
        self.symbols = symbols
        self.classes = classes
        self.names = names
        self.backgrounds = backgrounds
        self.rng = np.random.default_rng(seed)
        self._font_cache = {}
        # Share of linear symbols drawn long and thin (bars 4 to 12 % of the
        # width high), as on shelf edges and small labels; at 0 no draw is made,
        # so the scenes of earlier shard sets are reproduced from their seeds.
        self.thin_linear = 0.0
        # Share of backgrounds that are a procedural textured surface (text,
        # grids, fabric, foliage, tiles, perforations: `textures.py`); at 0
        # no draw is made, as above.
        self.texture_share = 0.0
        # Share of scenes with symbols that are one two-dimensional symbol
        # filling the frame edge to edge or cut by its edges, with no quiet
        # zone in view: a rendered symbol handed over as it is, or a photo
        # cropped to the symbol. At 0 no draw is made, as above.
        self.fill_frame = 0.0
        self._two_dimensional = None
        self._thin = {}

    # ---- helpers -------------------------------------------------------
    def font(self, size):
        path = _FONTS[self.rng.integers(len(_FONTS))]
        key = (path, size)
        if key not in self._font_cache:
            self._font_cache[key] = (ImageFont.truetype(path, size) if path
                                     else ImageFont.load_default())
        return self._font_cache[key]

    def uniform(self, lo, hi):
        return float(self.rng.uniform(lo, hi))

    def chance(self, p):
        return self.rng.random() < p

    # ---- backgrounds ---------------------------------------------------
    def smooth_noise(self, w, h):
        out = np.zeros((h, w), np.float32)
        amp = 1.0
        for cells in (2, 4, 8, 16, 48):
            if self.chance(0.3):
                continue
            small = self.rng.random((cells * h // max(w, h) + 2, cells * w // max(w, h) + 2)).astype(np.float32)
            img = Image.fromarray((small * 255).astype(np.uint8)).resize((w, h), Image.BICUBIC)
            out += amp * (np.asarray(img, np.float32) - 128)
            amp *= self.uniform(0.4, 0.9)
        return out

    def streaks(self, w, h):
        """Woven and tufted surfaces (carpet, fabric, brushed metal): tiles of short
        parallel streaks, the texture that most resembles bars without being a code."""
        canvas = np.full((h, w), self.uniform(60, 200), np.float32)
        cols, rows = int(self.rng.integers(1, 4)), int(self.rng.integers(1, 4))
        xs = np.linspace(0, w, cols + 1).astype(int); ys = np.linspace(0, h, rows + 1).astype(int)
        scale = max(w, h) / 640
        for r in range(rows):
            for c in range(cols):
                tw, th = xs[c + 1] - xs[c], ys[r + 1] - ys[r]
                if tw < 2 or th < 2:
                    continue
                across = max(1.0, self.uniform(1, 4) * scale)
                along = max(across * 2, self.uniform(4, 60) * scale)
                upright = self.chance(0.5)
                # Several streaks along each line: full-length ones would be bars.
                along = min(along, (th if upright else tw) / 5)
                cell_w, cell_h = (across, along) if upright else (along, across)
                small = self.rng.random((max(1, int(th / cell_h)) + 1, max(1, int(tw / cell_w)) + 1))
                tile = np.asarray(Image.fromarray((small * 255).astype(np.uint8)).resize(
                    (tw, th), Image.NEAREST if self.chance(0.5) else Image.BILINEAR), np.float32) - 128
                if self.chance(0.4):
                    tile = np.sign(tile) * 128
                canvas[ys[r]:ys[r + 1], xs[c]:xs[c + 1]] += tile * self.uniform(0.1, 0.6)
        return canvas

    def background(self, w, h):
        if self.texture_share and self.chance(self.texture_share):
            return textures.texture(self, w, h)
        kind = self.rng.random()
        if kind < 0.12:
            return self.streaks(w, h)
        if kind < 0.45 and self.backgrounds:
            src = self.backgrounds[self.rng.integers(len(self.backgrounds))]
            sh, sw = src.shape
            zoom = self.uniform(0.5, 2.0) * max(w / sw, h / sh)
            cw, ch = min(sw, int(w / zoom) + 1), min(sh, int(h / zoom) + 1)
            x0 = self.rng.integers(0, sw - cw + 1); y0 = self.rng.integers(0, sh - ch + 1)
            img = Image.fromarray(src[y0:y0 + ch, x0:x0 + cw]).resize((w, h), Image.BILINEAR)
            if self.chance(0.5):
                img = img.transpose(Image.FLIP_LEFT_RIGHT)
            canvas = np.asarray(img, np.float32)
            if self.chance(0.3):
                canvas = 255 - canvas
        elif kind < 0.75:
            canvas = self.uniform(40, 220) + self.smooth_noise(w, h) * self.uniform(0.2, 1.0)
            if self.chance(0.3):
                period = self.uniform(3, 60)
                angle = self.uniform(0, math.pi)
                yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
                wave = np.sin((xx * math.cos(angle) + yy * math.sin(angle)) * 2 * math.pi / period)
                if self.chance(0.5):
                    wave = np.sign(wave)
                canvas += wave * self.uniform(10, 70)
        else:
            canvas = np.full((h, w), self.uniform(150, 250), np.float32)
            canvas += self.smooth_noise(w, h) * self.uniform(0.0, 0.15)
        return canvas

    def clutter(self, canvas, amount):
        h, w = canvas.shape
        img = Image.fromarray(np.clip(canvas, 0, 255).astype(np.uint8))
        draw = ImageDraw.Draw(img)
        for _ in range(self.rng.poisson(amount)):
            what = self.rng.random()
            ink = int(self.rng.integers(0, 256))
            if what < 0.55:
                size = int(max(6, min(h, w) * self.uniform(0.01, 0.06)))
                words = " ".join(self.rng.choice(_WORDS, size=self.rng.integers(1, 7)))
                x = int(self.rng.integers(-w // 4, w)); y = int(self.rng.integers(-size, h))
                if self.chance(0.3):
                    patch = Image.new("L", (size * len(words), size * 2), 0)
                    ImageDraw.Draw(patch).text((0, 0), words, fill=255, font=self.font(size))
                    patch = patch.rotate(self.uniform(-90, 90), expand=True)
                    img.paste(Image.new("L", patch.size, ink), (x, y), patch)
                else:
                    for line in range(int(self.rng.integers(1, 6))):
                        draw.text((x, y + line * size * 1.3), words, fill=ink, font=self.font(size))
            elif what < 0.75:
                x0, y0 = self.rng.integers(0, w), self.rng.integers(0, h)
                x1, y1 = x0 + self.rng.integers(-w // 3, w // 3), y0 + self.rng.integers(-h // 3, h // 3)
                draw.line((x0, y0, x1, y1), fill=ink, width=int(self.rng.integers(1, max(2, w // 100))))
            elif what < 0.9:
                x0, y0 = self.rng.integers(0, w), self.rng.integers(0, h)
                bw, bh = self.rng.integers(5, w // 3), self.rng.integers(5, h // 3)
                if self.chance(0.5):
                    draw.rectangle((x0, y0, x0 + bw, y0 + bh), fill=ink)
                else:
                    draw.rectangle((x0, y0, x0 + bw, y0 + bh), outline=ink, width=int(self.rng.integers(1, 6)))
            else:
                # Regular stripes and grids: barcode-like textures that are not codes.
                x0, y0 = self.rng.integers(0, w), self.rng.integers(0, h)
                n = int(self.rng.integers(3, 12)); step = int(self.rng.integers(3, 20))
                length = int(self.rng.integers(10, max(11, h // 4)))
                for i in range(n):
                    draw.line((x0 + i * step, y0, x0 + i * step, y0 + length), fill=ink, width=max(1, step // 2))
        return np.asarray(img, np.float32).copy()

    # ---- symbols -------------------------------------------------------
    def symbol_image(self, index, aspect=None, thin=False):
        """Module image with quiet zone; returns (array 0/1 dark, corner box, class).

        With `aspect` (height / width of a strip frame), a linear or stacked
        symbol gets about that shape, so that it can fill the strip; with
        `thin`, a linear symbol gets bars THIN_BARS of its length high."""
        m = self.symbols[index]
        cls = self.classes[index]
        name = self.names[index]
        rows, cols = m.shape
        if name in LINEAR:
            # Linear code: choose the bar height relative to the width.
            if aspect is not None:
                ratio = min(max(aspect * self.uniform(0.7, 1.4), 0.03), 0.8)
            elif thin:
                ratio = self.uniform(*THIN_BARS)
            elif self.thin_linear and self.chance(self.thin_linear):
                ratio = self.uniform(0.04, 0.12)
            else:
                ratio = self.uniform(0.1, 0.8)
            height = max(4, int(cols * ratio))
            m = m[(np.arange(height) * rows / height).astype(int)]
            qx = int(self.rng.integers(5, 16)); qy = int(self.rng.integers(1, 8))
        elif name == "pdf417":
            # Stacked code: vary the row height, down to one module per row.
            stretch = (self.uniform(0.33, 1.5) if aspect is None
                       else min(max(cols * aspect * self.uniform(0.7, 1.4) / rows, 0.33), 1.5))
            height = max(4, int(rows * stretch))
            m = m[(np.arange(height) * rows / height).astype(int)]
            qx = qy = int(self.rng.integers(2, 6))
        else:
            qx = qy = int(self.rng.integers(1, 6))
        if self.chance(0.4):
            qx += int(self.rng.integers(0, 20)); qy += int(self.rng.integers(0, 20))
        h, w = m.shape
        img = np.zeros((h + 2 * qy, w + 2 * qx), np.uint8)
        img[qy:qy + h, qx:qx + w] = m
        return img, (qx, qy, qx + w, qy + h), cls

    def place(self, canvas, mask_taken, index, target_long=None, fill=None, aspect=None,
              centred=False, turned=False):
        """Warps one symbol onto canvas; returns (corners 4x2 in canvas pixels,
        ModuleMasks) or None.

        Either target_long (the symbol's long side in canvas pixels; the label
        with its quiet zone must fit in the frame) or fill (close-up: the
        symbol's rotated extent is this share of what the frame allows; only
        the symbol itself must fit, its quiet zone may be cut by the frame).
        A fill above 1 is a crop that cuts into the symbol itself, as tight
        crops of photos do: nearly upright, near the middle of the frame, and
        labelled by the part the frame shows (its corners moved onto the
        frame's edges). `centred` puts a close-up in the middle of the frame
        (within 2 % of its size), nearly upright and labelled as a cut one, so
        that a fill near 1 reaches the frame's edges on every side. `turned`
        turns a close-up by any angle and draws a linear symbol thin
        (`make_thin_crop`).
        """
        H, W = canvas.shape
        mod, (x0, y0, x1, y1), cls = self.symbol_image(index, aspect, thin=turned)
        sw, sh = x1 - x0, y1 - y0
        long_modules = max(sw, sh)
        if aspect is not None:
            # Along the strip, either way up.
            angle = self.rng.normal(0, 0.03) + self.rng.integers(2) * math.pi
        elif turned:
            angle = self.uniform(0, 2 * math.pi)
        elif fill is None:
            angle = (self.uniform(0, 2 * math.pi) if self.chance(0.7)
                     else self.rng.normal(0, 0.15) + self.rng.integers(4) * math.pi / 2)
        elif fill > 1 or centred:
            # A tight crop is cut square to the symbol.
            angle = self.rng.normal(0, 0.05) + self.rng.integers(4) * math.pi / 2
        else:
            angle = (self.uniform(0, 2 * math.pi) if self.chance(0.15)
                     else self.rng.normal(0, 0.05) + self.rng.integers(4) * math.pi / 2)
        ca, sa = math.cos(angle), math.sin(angle)
        turn = np.array([[ca, sa], [-sa, ca]])
        if fill is not None:
            unit = np.array([[-sw, -sh], [sw, -sh], [sw, sh], [-sw, sh]]) / 2.0 @ turn
            span = unit.max(axis=0) - unit.min(axis=0)
            target_long = fill * min(W / span[0], H / span[1]) * long_modules
            if target_long < 0.8 * long_modules:
                return None  # modules far below a pixel: not a readable close-up
        # Pixels per module at source resolution, bounded to plausible prints.
        ppm = target_long / long_modules
        if ppm < 1.0 and fill is None:
            ppm = 1.0
            target_long = long_modules
        render = max(1, int(math.ceil(ppm)))
        sym = np.kron(mod, np.ones((render, render), np.uint8))
        scale_r = render
        paper = self.uniform(140, 255)
        ink = self.uniform(0, max(1.0, paper - self.uniform(35, 200)))
        if self.chance(0.06 if cls == 1 else 0.02):
            paper, ink = ink, paper
        sym_f = np.where(sym > 0, ink, paper).astype(np.float32)
        src_pts = np.array([[0, 0], [sym.shape[1], 0], [sym.shape[1], sym.shape[0]], [0, sym.shape[0]]], float)
        corners_src = np.array([[x0, y0], [x1, y0], [x1, y1], [x0, y1]], float) * scale_r
        # Destination: rotated rectangle scaled so the symbol's long side is target_long.
        factor = target_long / (long_modules * scale_r)
        cw, ch = sym.shape[1] * factor, sym.shape[0] * factor
        rect = np.array([[-cw / 2, -ch / 2], [cw / 2, -ch / 2], [cw / 2, ch / 2], [-cw / 2, ch / 2]])
        rot = rect @ turn
        # The part that must lie in the frame: the whole label, or for close-ups the symbol.
        if fill is None:
            inside = rot
        else:
            offset = (np.array([x0 + x1, y0 + y1]) / 2.0 - np.array([mod.shape[1], mod.shape[0]]) / 2.0) * render * factor
            inside = (np.array([[-sw, -sh], [sw, -sh], [sw, sh], [-sw, sh]]) / 2.0 * render * factor + offset) @ turn
        ext = inside.max(axis=0) - inside.min(axis=0)
        cut = fill is not None and (fill > 1 or centred)
        if cut:
            middle = inside.mean(axis=0)
            shift = 0.02 if centred else 0.15
            cx = W / 2 - middle[0] + self.uniform(-shift, shift) * W
            cy = H / 2 - middle[1] + self.uniform(-shift, shift) * H
        elif ext[0] >= W or ext[1] >= H:
            return None
        else:
            cx = self.uniform(-inside[:, 0].min(), W - inside[:, 0].max())
            cy = self.uniform(-inside[:, 1].min(), H - inside[:, 1].max())
        wobble = self.uniform(0, 0.08) if fill is None else self.uniform(0, 0.025)
        jitter = self.rng.normal(0, wobble * max(cw, ch), size=(4, 2))
        dst = rot + [cx, cy] + jitter
        hmat = homography(src_pts, dst)
        corners = apply_h(hmat, corners_src)
        if cut:
            corners = np.clip(corners, 0, [W - 1, H - 1])
        elif (corners < 0).any() or (corners[:, 0] >= W).any() or (corners[:, 1] >= H).any():
            return None
        bx0, by0 = np.floor(dst.min(axis=0)).astype(int); bx1, by1 = np.ceil(dst.max(axis=0)).astype(int)
        bx0, by0 = max(bx0, 0), max(by0, 0); bx1, by1 = min(bx1, W), min(by1, H)
        if bx1 - bx0 < 2 or by1 - by0 < 2:
            return None
        if mask_taken[by0:by1, bx0:bx1].any():
            # Never cover (part of) a symbol placed before: its label would lie.
            return None
        # Inverse map from the crop to the symbol image, for PIL.
        shift = np.array([[1, 0, bx0], [0, 1, by0], [0, 0, 1]], float)
        inv = np.linalg.inv(hmat) @ shift
        inv = inv / inv[2, 2]
        coeffs = inv.ravel()[:8].tolist()
        size = (bx1 - bx0, by1 - by0)
        big = Image.fromarray(np.clip(sym_f, 0, 255).astype(np.uint8))
        # Pre-shrink with an area filter when the warp downsamples strongly, like optics would.
        shrink = factor
        if shrink < 0.6:
            new = (max(1, int(big.size[0] * shrink * 1.5)), max(1, int(big.size[1] * shrink * 1.5)))
            ratio = (big.size[0] / new[0], big.size[1] / new[1])
            big = big.resize(new, Image.BOX)
            inv2 = np.diag([1 / ratio[0], 1 / ratio[1], 1.0]) @ inv
            coeffs = (inv2 / inv2[2, 2]).ravel()[:8].tolist()
            warped_mask = Image.new("L", big.size, 255).transform(size, Image.PERSPECTIVE, coeffs, Image.BILINEAR)
        else:
            warped_mask = Image.new("L", big.size, 255).transform(size, Image.PERSPECTIVE, coeffs, Image.BILINEAR)
        warped = big.transform(size, Image.PERSPECTIVE, coeffs, Image.BILINEAR)
        a = np.asarray(warped_mask, np.float32) / 255.0
        region = canvas[by0:by1, bx0:bx1]
        warped = np.asarray(warped, np.float32)
        canvas[by0:by1, bx0:bx1] = region * (1 - a) + warped * a
        mask_taken[by0:by1, bx0:bx1] |= a > 0.5
        return corners, ModuleMasks.of_warp(warped, a, ink, paper, bx0, by0)

    def occlude(self, canvas, corners):
        c = corners.mean(axis=0)
        size = np.linalg.norm(corners[0] - corners[2])
        edge = int(self.rng.integers(4))
        p = corners[edge] + (corners[(edge + 1) % 4] - corners[edge]) * self.uniform(0, 1)
        r = size * self.uniform(0.05, 0.2)
        pts = [(p[0] + r * math.cos(t) * self.uniform(0.5, 1.5), p[1] + r * math.sin(t) * self.uniform(0.5, 1.5))
               for t in np.linspace(0, 2 * math.pi, 8, endpoint=False)]
        img = Image.fromarray(np.clip(canvas, 0, 255).astype(np.uint8))
        ImageDraw.Draw(img).polygon(pts, fill=int(self.rng.integers(0, 256)))
        return np.asarray(img, np.float32).copy()

    # ---- photometric ---------------------------------------------------
    def degrade(self, canvas):
        h, w = canvas.shape
        yy, xx = np.ogrid[0:h, 0:w]
        if self.chance(0.6):
            gx, gy = self.rng.normal(0, 0.6, 2)
            light = 1 + (gx * (xx / w - 0.5) + gy * (yy / h - 0.5))
            canvas = canvas * np.clip(light, 0.3, 1.8)
        if self.chance(0.25):
            gx0, gy0 = self.uniform(0, w), self.uniform(0, h)
            r = self.uniform(0.05, 0.4) * max(w, h)
            canvas = canvas + self.uniform(60, 255) * np.exp(-(((xx - gx0) ** 2 + (yy - gy0) ** 2) / (2 * r * r)))
        if self.chance(0.3):
            lo = self.uniform(0, 120); hi = self.uniform(lo + 40, 255)
            canvas = lo + canvas * (hi - lo) / 255.0
        img = Image.fromarray(np.clip(canvas, 0, 255).astype(np.uint8))
        blur = self.uniform(0, 1.5) * (w / 640) if self.chance(0.7) else 0
        if self.chance(0.1):
            blur += self.uniform(1, 4) * (w / 640)
        if blur > 0.2:
            img = img.filter(ImageFilter.GaussianBlur(blur))
        return self.noise_and_jpeg(img, 0.7, 12, 0.5, 20)

    def degrade_lightly(self, canvas):
        """Clean renderings and scans: at most a little blur, noise or compression."""
        img = Image.fromarray(np.clip(canvas, 0, 255).astype(np.uint8))
        if self.chance(0.4):
            img = img.filter(ImageFilter.GaussianBlur(self.uniform(0.3, 1.0)))
        return self.noise_and_jpeg(img, 0.3, 4, 0.3, 60)

    def noise_and_jpeg(self, img, noise_chance, noise_max, jpeg_chance, quality_min):
        """Sensor noise of up to `noise_max` levels, then JPEG at quality
        `quality_min` to 94, each with its own chance."""
        out = np.asarray(img, np.float32)
        if self.chance(noise_chance):
            out = out + self.rng.normal(0, self.uniform(1, noise_max), out.shape).astype(np.float32)
        out = np.clip(out, 0, 255).astype(np.uint8)
        if self.chance(jpeg_chance):
            buf = io.BytesIO()
            Image.fromarray(out).save(buf, format="JPEG", quality=int(self.rng.integers(quality_min, 95)))
            out = np.asarray(Image.open(io.BytesIO(buf.getvalue())).convert("L"))
        return out

    # ---- scene -----------------------------------------------------------
    def pick_source_size(self, sizes, out_shape=None):
        """A frame size of `sizes` ((width, height), weight), optionally
        restricted to one detector input shape."""
        sizes, probs = zip(*[(s, p) for s, p in sizes
                             if out_shape is None or detector_input_size(*s)[:2] == tuple(out_shape)])
        probs = np.array(probs) / sum(probs)
        return sizes[self.rng.choice(len(sizes), p=probs)]

    def pick_symbol(self, strip):
        """A symbol index; in a strip mostly a linear or stacked one."""
        while True:
            index = int(self.rng.integers(len(self.symbols)))
            if not strip or self.classes[index] == ONE_D or not self.chance(STRIP_LINEAR):
                return index

    def pick_two_dimensional(self):
        """A symbol index among the two-dimensional symbols."""
        if self._two_dimensional is None:
            self._two_dimensional = [i for i, c in enumerate(self.classes) if c != ONE_D]
        return int(self._two_dimensional[self.rng.integers(len(self._two_dimensional))])

    def pick_thin(self, two_dimensional):
        """A symbol index among the thin Data Matrix rectangles (sides
        THIN_RECTANGLE_RATIO or more times apart) or among the linear symbols."""
        if two_dimensional not in self._thin:
            self._thin[two_dimensional] = [
                i for i, (m, c, n) in enumerate(zip(self.symbols, self.classes, self.names))
                if (c != ONE_D and max(m.shape) >= THIN_RECTANGLE_RATIO * min(m.shape)
                    if two_dimensional else n in LINEAR)]
        pool = self._thin[two_dimensional]
        return int(pool[self.rng.integers(len(pool))])

    def make_thin_crop(self, source_size):
        """A photo cropped around one thin symbol turned by any angle: a Data
        Matrix rectangle of eight to sixteen rows or a linear symbol with bars
        as short, at whatever module size the frame gives it (three to ten
        pixels in most frames). The base pass sees such a rectangle at one to
        three input pixels a module, where it looks like bars; the closer
        look at a thin detection sees it upright and finer. The linear ones
        keep the class apart."""
        W, H = source_size
        two_dimensional = self.chance(THIN_CROP_RECTANGLE)
        if self.chance(0.5):
            canvas = np.full((H, W), self.uniform(150, 255), np.float32)
            canvas += self.smooth_noise(W, H) * self.uniform(0.0, 0.1)
            canvas = self.clutter(canvas, self.uniform(0, 3))
        else:
            canvas = self.clutter(self.background(W, H), self.uniform(0, 6))
        taken = np.zeros((H, W), bool)
        labels = []
        for _attempt in range(6):
            index = self.pick_thin(two_dimensional)
            placed = self.place(canvas, taken, index, fill=self.uniform(*THIN_CROP_FILL),
                                turned=True)
            if placed is not None:
                corners, masks = placed
                labels.append((self.classes[index], corners, masks))
                break
        image = self.degrade(canvas) if self.chance(0.6) else self.degrade_lightly(canvas)
        return self.finish(image, labels)

    def compose(self, W, H, negative, close_up, strip, symbol_long, fills=False):
        """The undegraded canvas of a scene and its labels (class, corners,
        ModuleMasks); `symbol_long` draws a symbol's long side in canvas
        pixels for scenes that are not close-ups; with `fills`, the scene's
        one symbol is two-dimensional and fills the frame."""
        if close_up and self.chance(0.5):
            # A symbol printed or rendered on plain stock, shot or cropped close.
            canvas = np.full((H, W), self.uniform(150, 255), np.float32)
            canvas += self.smooth_noise(W, H) * self.uniform(0.0, 0.1)
            canvas = self.clutter(canvas, self.uniform(0, 3))
        else:
            canvas = self.background(W, H)
            canvas = self.clutter(canvas, self.uniform(0, 12))
        count = 0 if negative else (1 if close_up or self.chance(0.55) else int(self.rng.integers(2, 7)))
        taken = np.zeros((H, W), bool)
        labels = []
        for _ in range(count):
            for _attempt in range(6):
                index = self.pick_two_dimensional() if fills else self.pick_symbol(strip)
                if fills:
                    placed = self.place(canvas, taken, index, fill=self.uniform(*FILL_FRAME), centred=True)
                elif close_up:
                    fill = self.uniform(1.0, 1.5) if self.chance(CUT_CLOSE_UP) else self.uniform(0.45, 0.97)
                    placed = self.place(canvas, taken, index, fill=fill, aspect=H / W if strip else None)
                else:
                    placed = self.place(canvas, taken, index, target_long=symbol_long(count))
                if placed is not None:
                    corners, masks = placed
                    if self.chance(0.12 if not close_up else 0.04):
                        canvas = self.occlude(canvas, corners)
                    labels.append((self.classes[index], corners, masks))
                    break
        return canvas, labels

    def make(self, negative=None, source_size=None, strip=False):
        """A scene; with `strip`, a close-up of one symbol in a strip frame
        (or, as often as otherwise, a scene without any)."""
        W, H = source_size or self.pick_source_size(source_sizes(strip))
        scale = detector_input_size(W, H, INPUT_SIZE)[2]
        if negative is None:
            negative = self.chance(0.1)
        fills = not negative and not strip and bool(self.fill_frame) and self.chance(self.fill_frame)
        close_up = not negative and (strip or fills or self.chance(CLOSE_UP))

        def symbol_long(count):
            # Long side of the symbol in detector-input pixels, log-uniform.
            long_in = math.exp(self.uniform(math.log(14), math.log(300)))
            if count > 1:
                long_in = min(long_in, 320 / math.sqrt(count))
            return long_in / scale

        canvas, labels = self.compose(W, H, negative, close_up, strip, symbol_long, fills)
        image = self.degrade(canvas) if not close_up or self.chance(0.6) else self.degrade_lightly(canvas)
        return self.finish(image, labels)

    def finish(self, image, labels):
        """Drops the labels of symbols the degraded image washed out, then
        reduces the image and its labels to the detector input."""
        # Glare, lighting and contrast compression can wash a symbol out
        # entirely; what the image no longer shows is background, not a label.
        labels = [(cls, corners) for cls, corners, masks in labels
                  if masks.contrast(image) >= MIN_MODULE_CONTRAST]
        H, W = image.shape
        out_w, out_h, _ = detector_input_size(W, H, INPUT_SIZE)
        small = resize_gray(image, out_w, out_h)
        sx, sy = out_w / W, out_h / H
        out = np.zeros((len(labels), 9), np.float32)
        for i, (cls, corners) in enumerate(labels):
            out[i, 0] = cls
            out[i, 1::2] = corners[:, 0] * sx
            out[i, 2::2] = corners[:, 1] * sy
        return small, out
