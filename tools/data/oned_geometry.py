"""The engine's 1-D decoder input geometry in numpy: keypoint sorting, the
rotated strip that picks the scan edge, and the 704 x 32 decoder input.

Mirrors the library's float32 arithmetic (rotation matrices, their inverse,
the scalar bilinear warp with its running coordinates and border clamp), so
the strips match what the engine feeds the model; `oned_strip_tool` checks
this against the C++ code.
"""
import numpy as np

f32 = np.float32


def _turn(a, b, c):
    return f32(f32(f32(c[0] - b[0]) * f32(b[1] - a[1])) - f32(f32(b[0] - a[0]) * f32(c[1] - b[1])))


def _neg(t):
    return t <= -1.0


def sort_keypoints(points):
    p = [np.array(q, np.float32) for q in points]
    t0 = _neg(_turn(p[3], p[0], p[1]))
    t1 = _neg(_turn(p[0], p[1], p[2]))
    t2 = _neg(_turn(p[1], p[2], p[3]))
    if t1 != t2:
        p[0], p[1] = p[1], p[0]
    elif t0 != t2:
        p[1], p[2] = p[2], p[1]
    if not _neg(_turn(p[0], p[1], p[2])):
        p[0], p[3] = p[3], p[0]
        p[1], p[2] = p[2], p[1]
    first = 0
    for i in range(1, 4):
        if p[i][0] < p[first][0] or (p[i][0] == p[first][0] and p[i][1] < p[first][1]):
            first = i
    return p[first:] + p[:first]


def distance(a, b):
    dx = f32(a[0] - b[0])
    dy = f32(a[1] - b[1])
    return f32(np.sqrt(f32(dx * dx + dy * dy)))


def angle(a, b):
    return f32(np.arctan2(f32(a[1] - b[1]), f32(b[0] - a[0])))


def width(k):
    return f32(f32(distance(k[0], k[1]) + distance(k[2], k[3])) / f32(2))


def height(k):
    return f32(f32(distance(k[1], k[2]) + distance(k[3], k[0])) / f32(2))


def rotation_matrix(a, cx, cy):
    s = f32(np.sin(f32(a)))
    c = f32(np.cos(f32(a)))
    one = f32(1)
    return [c, s, f32(f32((one - c) * cx) - f32(s * cy)), -s, c, f32(f32(s * cx) + f32((one - c) * cy))]


def inverse(m):
    return [m[0], -m[1], f32(f32(-m[0] * m[2]) - f32(m[3] * m[5])),
            -m[3], m[4], f32(f32(m[2] * m[3]) - f32(m[0] * m[5]))]


def warp(image, m, out_w, out_h):
    """Destination (x, y) samples `image` bilinearly at m (x, y)."""
    src_h, src_w = image.shape
    out = np.zeros((out_h, out_w), np.uint8)
    if src_w < 2 or src_h < 2 or not all(np.isfinite(v) for v in m):
        return out
    max_x = f32(src_w - 2)
    max_y = f32(src_h - 2)
    rows = np.arange(out_h, dtype=np.float32)
    x0 = (f32(m[1]) * rows + f32(m[2])).astype(np.float32)
    y0 = (f32(m[4]) * rows + f32(m[5])).astype(np.float32)
    # Running sums, column by column, exactly as the scalar loop adds them.
    steps_x = np.full((out_h, out_w), f32(m[0]), np.float32)
    steps_y = np.full((out_h, out_w), f32(m[3]), np.float32)
    steps_x[:, 0] = x0
    steps_y[:, 0] = y0
    xs = np.add.accumulate(steps_x, axis=1, dtype=np.float32)
    ys = np.add.accumulate(steps_y, axis=1, dtype=np.float32)
    cx = np.minimum(np.maximum(xs, f32(0)), max_x)
    cy = np.minimum(np.maximum(ys, f32(0)), max_y)
    xi = cx.astype(np.int32)
    yi = cy.astype(np.int32)
    fx = (cx - xi.astype(np.float32)).astype(np.float32)
    fy = (cy - yi.astype(np.float32)).astype(np.float32)
    img = image.astype(np.float32)
    a = img[yi, xi]
    b = img[yi, xi + 1]
    c = img[yi + 1, xi]
    d = img[yi + 1, xi + 1]
    top = ((b - a) * fx + a).astype(np.float32)
    bottom = ((d - c) * fx + c).astype(np.float32)
    val = (((bottom - top) * fy + top).astype(np.float32) + f32(0.5)).astype(np.float32)
    return val.astype(np.int32).astype(np.uint8)


def warp_affine(image, m, out_w, out_h, scale_x=None, scale_y=None):
    inv = inverse(m)
    if scale_x is not None:
        inv = [f32(inv[0] * scale_x), f32(inv[1] * scale_y), inv[2],
               f32(inv[3] * scale_x), f32(inv[4] * scale_y), inv[5]]
    return warp(image, inv, out_w, out_h)


def gradient_sums(strip):
    """Sums of |d/dx| and |d/dy| (central differences, one-sided at borders)."""
    s = strip.astype(np.float32)
    if s.shape[0] < 2 or s.shape[1] < 2:
        return f32(0), f32(0)
    gx = np.gradient(s, axis=1)
    gy = np.gradient(s, axis=0)
    return f32(np.abs(gx).sum()), f32(np.abs(gy).sum())


def affine_transform(k, index, margin_x, margin_y):
    p = k[index]
    q = k[(index + 1) % 4]
    m = rotation_matrix(-angle(p, q), p[0], p[1])
    along = height(k) if index == 1 else width(k)
    across = width(k) if index == 1 else height(k)
    tx = max(f32(p[0] - f32(along * f32(margin_x))), f32(0))
    ty = max(f32(p[1] - f32(across * f32(margin_y))), f32(0))
    m[2] = f32(m[2] - tx)
    m[5] = f32(m[5] - ty)
    return m


def scan_edge(image, k):
    """Steps that pick the keypoint edge the decoder input follows."""
    w, h = width(k), height(k)
    upright = h > w
    if upright:
        a, b, e = k[1], k[0], k[2]
    else:
        a, b, e = k[0], k[3], k[1]
    s = min(int(distance(a, b)), 64)
    cx = f32(f32(a[0] + b[0]) * f32(0.5))
    cy = f32(f32(a[1] + b[1]) * f32(0.5))
    r = rotation_matrix(-angle(a, e), cx, cy)
    r[2] = f32(r[2] - cx)
    r[5] = f32(r[5] - max(f32(cy - f32(s // 2)), f32(0)))
    length = max(h, w)
    strip = warp_affine(image, r, int(length), s)
    sx, sy = gradient_sums(strip)
    return 1 if (sy > sx) != upright else 0


def decoder_input(image, keypoints, out_w=704, out_h=32):
    """The decoder input for a detection with these (unsorted) keypoints;
    returns (pixels, sorted keypoints, scan edge index, matrix, scales)."""
    k = sort_keypoints(keypoints)
    if width(k) < 1 or height(k) < 1:
        return None
    idx = scan_edge(image, k)
    m = affine_transform(k, idx, 0.1, 0.0)
    w, h = width(k), height(k)
    scan = h if idx == 1 else w
    across = w if idx == 1 else h
    sx = f32(f32(scan * f32(1.2)) / f32(out_w))
    sy = f32(across / f32(out_h))
    return warp_affine(image, m, out_w, out_h, sx, sy), k, idx, m, (sx, sy)
