"""Detection decoding and suppression as the detector client performs them.

Used by the evaluation to score float and quantised models the way the
library will see them: threshold on class logits, anchor decoding of box and
keypoints, keypoint sorting, quadrilateral non-maximum suppression per scale,
then per class group (one-dimensional detections with area replacement).
"""
import math

import numpy as np

from anchors import BOX_SCALES, KEYPOINT_SCALES

TWO_D, ONE_D = 0, 1


def decode(codes, logits, anc, scale=1.0, score_threshold=0.5):
    """codes [N, 12], logits [N, 3] (background first), anc [N, 4] (x, y, w, h).

    Returns a list of dicts with keypoints [4, 2], raw_score, type (0 TWO_D, 1 ONE_D).
    """
    t = np.float32(score_threshold)
    thr = float(np.log(np.float32(t / max(np.float32(1) - t, np.float32(1e-8)))))
    out = []
    cls = logits[:, 1:]
    hits = np.argwhere(cls >= thr)
    for a, m in hits:
        loc = codes[a]
        ax, ay, aw, ah = anc[a]
        kps = np.empty((4, 2), np.float32)
        kps[:, 0] = (ax + loc[5::2] / KEYPOINT_SCALES[1] * aw) * scale
        kps[:, 1] = (ay + loc[4::2] / KEYPOINT_SCALES[0] * ah) * scale
        out.append({"keypoints": sort_keypoints(kps), "raw_score": float(cls[a, m]), "type": int(m)})
    return out


def _turn(a, b, c):
    return int(np.float32((c[0] - b[0]) * (b[1] - a[1]) - (b[0] - a[0]) * (c[1] - b[1])))


def sort_keypoints(p):
    p = [np.array(x, np.float32) for x in p]
    t0, t1, t2 = _turn(p[3], p[0], p[1]), _turn(p[0], p[1], p[2]), _turn(p[1], p[2], p[3])
    if (t1 < 0) != (t2 < 0):
        p[0], p[1] = p[1], p[0]
    elif (t0 < 0) != (t2 < 0):
        p[1], p[2] = p[2], p[1]
    if _turn(p[0], p[1], p[2]) >= 0:
        p = p[::-1]
    best = 0
    for i in (1, 2, 3):
        if p[i][0] < p[best][0] or (p[i][0] == p[best][0] and p[i][1] < p[best][1]):
            best = i
    return np.array(p[best:] + p[:best], np.float32)


def polygon_area(poly):
    if len(poly) < 3:
        return 0.0
    x, y = poly[:, 0], poly[:, 1]
    return 0.5 * abs(float(np.dot(x, np.roll(y, -1)) - np.dot(y, np.roll(x, -1))))


def _clip(subject, a, b):
    out = []
    n = len(subject)
    side = lambda p: (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0])
    for i in range(n):
        cur, nxt = subject[i], subject[(i + 1) % n]
        sc, sn = side(cur), side(nxt)
        if sc >= 0:
            out.append(cur)
        if (sc >= 0) != (sn >= 0):
            t = sc / (sc - sn)
            out.append(cur + t * (nxt - cur))
    return out


def quad_iou(p, q):
    """Planar intersection over union of two quadrilaterals (convex case)."""
    p = p.astype(np.float64); q = q.astype(np.float64)
    # Orient both counter-clockwise in a y-up sense for the clipper.
    def ccw(poly):
        s = np.sum((np.roll(poly[:, 0], -1) - poly[:, 0]) * (np.roll(poly[:, 1], -1) + poly[:, 1]))
        return poly if s < 0 else poly[::-1]
    p, q = ccw(p), ccw(q)
    inter = list(p)
    for i in range(4):
        if not inter:
            break
        inter = _clip(inter, q[i], q[(i + 1) % 4])
    ia = polygon_area(np.array(inter)) if len(inter) >= 3 else 0.0
    union = polygon_area(p) + polygon_area(q) - ia
    return ia / union if union > 0 else float("nan")


def area(d):
    k = d["keypoints"]
    w = (np.linalg.norm(k[0] - k[1]) + np.linalg.norm(k[2] - k[3])) / 2
    h = (np.linalg.norm(k[1] - k[2]) + np.linalg.norm(k[3] - k[0])) / 2
    return w * h


def nms(dets, area_override=False, max_detections=10, threshold=0.05):
    order = sorted(range(len(dets)), key=lambda i: -dets[i]["raw_score"])
    result = []
    for i in order:
        c = dets[i]
        if not result:
            result.append(c)
        else:
            for j, k in enumerate(result):
                ov = quad_iou(c["keypoints"], k["keypoints"])
                if ov >= threshold:
                    if area_override and area(c) > area(k):
                        result[j] = c
                    break
            else:
                result.append(c)
        if len(result) >= max_detections:
            break
    return result


def detect(codes, logits, anc, scale=1.0, score_threshold=0.5):
    """One detection pass at one scale, followed by the final per-group suppression."""
    cands = decode(codes, logits, anc, scale, score_threshold)
    kept = nms(cands)
    twod = nms([d for d in kept if d["type"] == TWO_D])
    oned = nms([d for d in kept if d["type"] == ONE_D], area_override=True)
    return twod + oned
