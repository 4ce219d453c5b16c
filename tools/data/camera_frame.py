"""Camera-frame scenes: whole preview frames (1280x720 to 1920x1440) in which
the codes are small, as an application's camera sees them before anyone
crops.

The client reduces such a frame to 320 pixels on its long side, so a code a
user holds at arm's length reaches the model at 8 to 60 pixels. A frame
holds symbols placed on the scene directly and pictures of labelled things
(a printed label, a document, a screen) that show a code on their own
background: each such picture is composed like an ordinary scene at its
own size, optionally degraded as a photo of its own, then warped into the
frame, upright or slightly turned and tilted. The whole frame is then
degraded as a camera does (lighting, glare, blur, noise, compression).
"""
import math

import numpy as np
from PIL import Image

from gray_resize import detector_input_size
from scene import INPUT_SIZE, ModuleMasks, apply_h, homography

# (width, height) of camera frames and their weights.
FRAME_SIZES = [
    ((1920, 1080), 0.35), ((1280, 720), 0.2), ((1080, 1920), 0.1), ((720, 1280), 0.05),
    ((1920, 1440), 0.1), ((1440, 1920), 0.05), ((1280, 960), 0.15),
]
# Share of a frame's items that are pictures of labelled things rather than
# symbols placed on the scene itself.
PICTURE = 0.5
# Share of pictures that face the camera squarely (no turn, no tilt).
UPRIGHT_PICTURE = 0.5
# Share of pictures that are a close-up of one symbol, as most labels are.
CLOSE_UP_PICTURE = 0.6
# Share of linear symbols drawn long and thin in frames.
THIN_LINEAR = 0.25
# Long side, in detector-input pixels, of a symbol placed on the scene and of a picture.
SYMBOL_LONG = (8.0, 120.0)
PICTURE_LONG = (16.0, 220.0)
# Picture shapes (width / height).
PICTURE_ASPECTS = (1.0, 4 / 3, 3 / 4, 16 / 9, 2.0, 0.5, 3.0)


def log_uniform(maker, lo, hi):
    return math.exp(maker.uniform(math.log(lo), math.log(hi)))


def paste_picture(maker, canvas, taken, picture, labels):
    """Warps `picture` (its canvas and labels) into `canvas` at a free spot;
    returns the labels in canvas coordinates, or None when no spot was free."""
    H, W = canvas.shape
    ph, pw = picture.shape
    src = np.array([[0, 0], [pw, 0], [pw, ph], [0, ph]], float)
    upright = maker.chance(UPRIGHT_PICTURE)
    for _attempt in range(4):
        if upright:
            quad = src.copy()
        else:
            angle = maker.rng.normal(0, 0.25)
            ca, sa = math.cos(angle), math.sin(angle)
            quad = (src - [pw / 2, ph / 2]) @ np.array([[ca, sa], [-sa, ca]])
            quad += maker.rng.normal(0, 0.05 * max(pw, ph), size=(4, 2))
        span = quad.max(axis=0) - quad.min(axis=0)
        if span[0] >= W - 1 or span[1] >= H - 1:
            return None
        dst = quad - quad.min(axis=0) + [maker.uniform(0, W - 1 - span[0]),
                                        maker.uniform(0, H - 1 - span[1])]
        bx0, by0 = np.floor(dst.min(axis=0)).astype(int)
        bx1, by1 = np.minimum(np.ceil(dst.max(axis=0)).astype(int), [W, H])
        if not taken[by0:by1, bx0:bx1].any():
            break
    else:
        return None
    hmat = homography(src, dst)
    inv = np.linalg.inv(hmat) @ np.array([[1, 0, bx0], [0, 1, by0], [0, 0, 1]], float)
    coeffs = (inv / inv[2, 2]).ravel()[:8].tolist()
    size = (bx1 - bx0, by1 - by0)

    def warp(array, resample):
        return np.asarray(Image.fromarray(array).transform(size, Image.PERSPECTIVE, coeffs, resample))

    alpha = warp(np.full((ph, pw), 255, np.uint8), Image.BILINEAR).astype(np.float32) / 255.0
    warped = warp(np.clip(picture, 0, 255).astype(np.uint8), Image.BILINEAR).astype(np.float32)
    canvas[by0:by1, bx0:bx1] = canvas[by0:by1, bx0:bx1] * (1 - alpha) + warped * alpha
    taken[by0:by1, bx0:bx1] |= alpha > 0.5
    moved = []
    for cls, corners, masks in labels:
        # The module masks move with the picture, so the frame's degradation
        # is judged on the pixels the symbol ends up on.
        planes = []
        for plane in (masks.dark, masks.light):
            full = np.zeros((ph, pw), np.uint8)
            h, w = plane.shape
            full[masks.y0:masks.y0 + h, masks.x0:masks.x0 + w] = plane * 255
            planes.append(warp(full, Image.NEAREST) > 127)
        moved.append((cls, apply_h(hmat, corners), ModuleMasks(*planes, bx0, by0)))
    return moved


def make_frame(maker, source_size, negative, symbol_range=SYMBOL_LONG,
               picture_range=PICTURE_LONG, thin_linear=THIN_LINEAR):
    """A camera frame of `source_size` reduced to the detector input, and its
    labels (class, four corners in input pixels); `negative` frames hold
    pictures and clutter but no symbol. `symbol_range` and `picture_range`
    bound the long side, in input pixels, of symbols placed on the scene
    and of pictures; `thin_linear` is the share of linear symbols drawn
    long and thin."""
    W, H = source_size
    scale = detector_input_size(W, H, INPUT_SIZE)[2]
    maker.thin_linear = thin_linear
    canvas = maker.clutter(maker.background(W, H), maker.uniform(0, 20))
    taken = np.zeros((H, W), bool)
    labels = []
    items = 1 if maker.chance(0.6) else int(maker.rng.integers(2, 5))
    for _ in range(items):
        if maker.chance(PICTURE):
            long_side = log_uniform(maker, *picture_range) / scale
            aspect = PICTURE_ASPECTS[maker.rng.integers(len(PICTURE_ASPECTS))]
            pw = max(24, int(long_side * min(1.0, aspect)))
            ph = max(24, int(long_side * min(1.0, 1 / aspect)))
            close_up = not negative and maker.chance(CLOSE_UP_PICTURE)

            limit = max(symbol_range[0] + 1, min(pw, ph) * scale)

            def symbol_long(_count):
                # A symbol on a picture is at most the picture's short side,
                # however many the picture holds.
                return log_uniform(maker, symbol_range[0], limit) / scale

            picture, inside = maker.compose(pw, ph, negative, close_up, False, symbol_long)
            if maker.chance(0.5):
                picture = maker.degrade_lightly(picture).astype(np.float32)
            moved = paste_picture(maker, canvas, taken, picture, inside)
            labels += moved or []
        elif not negative:
            for _attempt in range(6):
                index = maker.pick_symbol(False)
                placed = maker.place(canvas, taken, index,
                                     target_long=log_uniform(maker, *symbol_range) / scale)
                if placed is not None:
                    labels.append((maker.classes[index], *placed))
                    break
    return maker.finish(maker.degrade(canvas), labels)
