#include "pelindor/mobile/datamatrix/detector/outline_fit.h"

#include <algorithm>
#include <cmath>

#include "absl/types/span.h"
#include "pelindor/mobile/datamatrix/detector/dark_samples.h"

namespace pelindor {
namespace datamatrix {
namespace {

// How far each end of an edge may move at least, in pixels.
constexpr float kMinSearch = 3;
constexpr float kCoarseSteps = 8;
constexpr float kFineStep = 0.25f;
// Dark along a fitted solid edge at least; along an alternating edge at
// most this far from one half; the strongest edge parallel to an edge of a
// close rough outline at least (see StrongestParallelEdge); the darkest
// line parallel to a solid edge of a loose one at least.
constexpr float kMinSolidShare = 0.75f;
constexpr float kMaxAlternatingSkew = 0.25f;
constexpr float kMinRoughContrast = 0.2f;
constexpr float kMinRoughSolidShare = 0.6f;
// Step between the parallel lines of that look.
constexpr float kParallelStep = 1;
// Pixels read along a line at most.
constexpr int kMaxSamples = 64;
// The edge's ends are not read: there the rough corners err most and the
// neighbouring edges' modules begin.
constexpr float kEndShare = 0.1f;
// An edge needs at least this much more dark on its outermost modules than
// just outside them (an alternating edge has about one half).
constexpr float kMinContrast = 0.25f;

// How far an edge's ends are sought: a share of the edge's length, at most
// `max_reach` pixels, and at least kMinSearch.
struct Search {
  float share;
  float max_reach;

  float Reach(float length) const {
    return std::max(kMinSearch, std::min(share * length, max_reach));
  }
};

Point Along(const Point& a, const Point& b, float t) {
  return Point(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t);
}

Point Shifted(const Point& p, const Point& n, float d) {
  return Point(p.x + n.x * d, p.y + n.y * d);
}

// Where sample i of `samples` lies along a segment, as a share of it: the
// middle of the i-th of `samples` equal parts of its middle. A table for
// every count up to kMaxSamples, as the fits read thousands of lines with
// one count.
class SampleSpots {
 public:
  SampleSpots() {
    for (int samples = 1; samples <= kMaxSamples; ++samples) {
      for (int i = 0; i < samples; ++i) {
        spots_[samples][i] = kEndShare + (1 - 2 * kEndShare) * (i + 0.5f) / samples;
      }
    }
  }
  const float* Of(int samples) const { return spots_[samples]; }

 private:
  float spots_[kMaxSamples + 1][kMaxSamples] = {};
};

// Share of dark pixels along the middle of the segment a-b at `samples`
// points (1 to kMaxSamples); what lies outside the image counts as light,
// as a quiet zone.
float DarkShare(const BwImage& image, const Point& a, const Point& b, int samples) {
  static const SampleSpots* const kSpots = new SampleSpots();
  const int dark =
      CountDarkSamples(image, a, b, absl::MakeConstSpan(kSpots->Of(samples), samples));
  return static_cast<float>(dark) / samples;
}

struct Edge {
  Point a;
  Point b;
  float dark_share = 0;
};

// The line near a-b (pixel centres, `n` pointing out of the symbol) whose
// pixels are the darkest against the line one pixel further out, searched
// over offsets of both ends in [-range, range]; the outer boundary of its
// pixels, half a pixel further out, is the edge. With `outermost`, the
// coarse search takes instead the outermost line whose pixels are dark
// about half the time and clearly darker than beyond (an alternating edge
// can show less contrast than a line inside the symbol that light modules
// happen to follow), and the fine search stays near it; with `alike`, only
// among lines that look so too.
bool FitEdge(const BwImage& image, const Point& a, const Point& b, const Point& n,
             const Search& ends, bool outermost, bool alike, Edge* edge) {
  const float length = Point::Distance(a, b);
  const int samples = std::clamp(static_cast<int>(length), 16, kMaxSamples);
  const float range = ends.Reach(length);
  float best = -2;
  float best0 = 0;
  float best1 = 0;
  float best_share = 0;
  const auto search = [&](float centre0, float centre1, float reach, float step,
                          bool outer_first) {
    for (float e0 = centre0 - reach; e0 <= centre0 + reach + 1e-3f; e0 += step) {
      for (float e1 = centre1 - reach; e1 <= centre1 + reach + 1e-3f; e1 += step) {
        const Point p = Shifted(a, n, e0);
        const Point q = Shifted(b, n, e1);
        const float share = DarkShare(image, p, q, samples);
        const float contrast =
            share - DarkShare(image, Shifted(p, n, 1), Shifted(q, n, 1), samples);
        if (outer_first) {
          if (contrast < kMinContrast || std::fabs(share - 0.5f) > kMaxAlternatingSkew) {
            continue;
          }
          if (best < kMinContrast || e0 + e1 > best0 + best1 ||
              (e0 + e1 == best0 + best1 && contrast > best)) {
            best = contrast;
            best0 = e0;
            best1 = e1;
            best_share = share;
          }
          continue;
        }
        if (alike &&
            (contrast < kMinContrast || std::fabs(share - 0.5f) > kMaxAlternatingSkew)) {
          continue;
        }
        // Ties go to the outer line: a solid edge blurred over two pixel
        // rows ends at the outer one.
        if (contrast > best || (contrast == best && e0 + e1 > best0 + best1)) {
          best = contrast;
          best0 = e0;
          best1 = e1;
          best_share = share;
        }
      }
    }
  };
  // Coarse to fine: a grid of offsets over the whole range, then finer
  // grids around the best line until a quarter pixel. Lines that look
  // alternating are sought on a grid twice as fine: a line off by half a
  // coarse step at one end runs along the edge's modules for part of its
  // length and beyond them for the rest, and looks like none.
  float step = std::max(kFineStep, range / (alike ? 2 * kCoarseSteps : kCoarseSteps));
  search(0, 0, range, step, outermost);
  while (step > kFineStep) {
    const float reach = step;
    step = std::max(kFineStep, step / 2);
    search(best0, best1, reach, step, false);
  }
  if (best < kMinContrast) return false;
  edge->dark_share = best_share;
  edge->a = Shifted(a, n, best0 + 0.5f);
  edge->b = Shifted(b, n, best1 + 0.5f);
  return true;
}

// The strongest edge parallel to a-b within the search range: the most
// dark a line holds beyond the line one pixel further out, among lines
// whose share of dark pixels lies in [min_share, max_share]. Near 1 for a
// solid edge with light beyond it, near one half for an alternating one,
// though less when the rough outline is turned against the true edge; near
// 0 inside a dark or a busy area.
float StrongestParallelEdge(const BwImage& image, const Point& a, const Point& b,
                            const Point& n, const Search& search, float min_share,
                            float max_share) {
  const float length = Point::Distance(a, b);
  const int samples = std::clamp(static_cast<int>(length), 16, kMaxSamples);
  const float range = search.Reach(length);
  float strongest = -1;
  float outer = DarkShare(image, Shifted(a, n, range + 1), Shifted(b, n, range + 1), samples);
  // From the outside in, each line's share serves as the outer one of the
  // next.
  for (float e = range; e >= -range - 1e-3f; e -= kParallelStep) {
    const float share = DarkShare(image, Shifted(a, n, e), Shifted(b, n, e), samples);
    if (share >= min_share && share <= max_share) strongest = std::max(strongest, share - outer);
    outer = share;
  }
  return strongest;
}

// The darkest line parallel to a-b within the search range, as its share of
// dark pixels: near 1 for a solid edge, though less when the rough outline
// is turned against the true edge.
float DarkestParallel(const BwImage& image, const Point& a, const Point& b, const Point& n,
                      const Search& search) {
  const float length = Point::Distance(a, b);
  const int samples = std::clamp(static_cast<int>(length), 16, kMaxSamples);
  const float range = search.Reach(length);
  float darkest = 0;
  for (float e = -range; e <= range + 1e-3f; e += kParallelStep) {
    darkest = std::max(darkest, DarkShare(image, Shifted(a, n, e), Shifted(b, n, e), samples));
  }
  return darkest;
}

// Whether the rough edges may be a Data Matrix symbol's. An outline close
// to the symbol's lies along its edges closely enough to see edges 0 and 1
// solid against what lies beyond and edges 2 and 3 alternate (see
// StrongestParallelEdge); a looser one, turned against the true edges, may
// show no more than some dark line near each solid edge.
bool MaybeSymbolEdges(const BwImage& image, const Point ends[4][2], const Point normals[4],
                      const Search& search, bool close) {
  for (int i = 0; i < (close ? 4 : 2); ++i) {
    const bool solid = i < 2;
    if (!close) {
      if (DarkestParallel(image, ends[i][0], ends[i][1], normals[i], search) <
          kMinRoughSolidShare) {
        return false;
      }
      continue;
    }
    const float contrast = StrongestParallelEdge(
        image, ends[i][0], ends[i][1], normals[i], search,
        solid ? 0 : 0.5f - kMaxAlternatingSkew, solid ? 1 : 0.5f + kMaxAlternatingSkew);
    if (contrast < kMinRoughContrast) return false;
  }
  return true;
}

// The ends (pixel centres) and outward normals of the four edges of `rough`.
bool EdgeGeometry(const std::vector<Point>& rough, Point ends[4][2], Point normals[4]) {
  if (rough.size() != 4) return false;
  Point centre;
  for (const Point& p : rough) centre = centre + Point(p.x / 4, p.y / 4);
  // Rough corners are pixel indices; their centres lie half a pixel in.
  centre = centre + Point(0.5f, 0.5f);
  for (int i = 0; i < 4; ++i) {
    const Point a = rough[i] + Point(0.5f, 0.5f);
    const Point b = rough[(i + 1) % 4] + Point(0.5f, 0.5f);
    const float length = Point::Distance(a, b);
    if (!(length >= 4)) return false;
    Point n((a.y - b.y) / length, (b.x - a.x) / length);
    const Point middle = Along(a, b, 0.5f);
    if ((middle.x - centre.x) * n.x + (middle.y - centre.y) * n.y < 0) n = Point(-n.x, -n.y);
    ends[i][0] = a;
    ends[i][1] = b;
    normals[i] = n;
  }
  return true;
}

bool Intersect(const Edge& e, const Edge& f, Point* out) {
  const float dx1 = e.b.x - e.a.x;
  const float dy1 = e.b.y - e.a.y;
  const float dx2 = f.b.x - f.a.x;
  const float dy2 = f.b.y - f.a.y;
  const float denominator = dx1 * dy2 - dy1 * dx2;
  const float norms = std::hypot(dx1, dy1) * std::hypot(dx2, dy2);
  // Nearly parallel edges meet far away or nowhere.
  if (!(std::fabs(denominator) > 0.1f * norms)) return false;
  const float s = ((f.a.x - e.a.x) * dy2 - (f.a.y - e.a.y) * dx2) / denominator;
  *out = Along(e.a, e.b, s);
  return std::isfinite(out->x) && std::isfinite(out->y);
}

}  // namespace

bool FitOutline(const BwImage& image, const std::vector<Point>& rough, float search_share,
                bool rough_is_close, std::vector<Point>* corners, float max_reach,
                AlternatingEdge alternating) {
  const Search search{search_share, max_reach};
  Point ends[4][2];
  Point normals[4];
  if (!EdgeGeometry(rough, ends, normals)) return false;
  // Most outlines handed over belong to other symbols or none: a quick look
  // along the edges spares them the search.
  if (!MaybeSymbolEdges(image, ends, normals, search, rough_is_close)) return false;
  Edge edges[4];
  for (int i = 0; i < 4; ++i) {
    const bool solid = i < 2;
    if (!FitEdge(image, ends[i][0], ends[i][1], normals[i], search,
                 !solid && alternating != AlternatingEdge::kMostContrast,
                 !solid && alternating == AlternatingEdge::kOutermostAlike, &edges[i])) {
      return false;
    }
    if (solid ? edges[i].dark_share < kMinSolidShare
              : std::fabs(edges[i].dark_share - 0.5f) > kMaxAlternatingSkew) {
      return false;
    }
  }
  corners->assign(4, Point());
  for (int i = 0; i < 4; ++i) {
    // Corner i lies on the edges that end and start there.
    if (!Intersect(edges[(i + 3) % 4], edges[i], &(*corners)[i])) return false;
    const float moved = Point::Distance((*corners)[i], rough[i]);
    const float side = Point::Distance(rough[i], rough[(i + 1) % 4]);
    if (!(moved <= 2 * search.Reach(side) + 2)) return false;
  }
  return true;
}

std::vector<int> SolidCorners(const BwImage& image, const std::vector<Point>& rough,
                              float search_share, float max_reach) {
  const Search search{search_share, max_reach};
  Point ends[4][2];
  Point normals[4];
  if (!EdgeGeometry(rough, ends, normals)) return {};
  float shares[4];
  for (int i = 0; i < 4; ++i) {
    shares[i] = DarkestParallel(image, ends[i][0], ends[i][1], normals[i], search);
  }
  // Corner k ends edge k - 1 and starts edge k.
  const auto corner_share = [&](int k) { return std::min(shares[(k + 3) % 4], shares[k]); };
  std::vector<int> corners;
  for (int k = 0; k < 4; ++k) {
    if (corner_share(k) >= kMinRoughSolidShare) corners.push_back(k);
  }
  std::stable_sort(corners.begin(), corners.end(),
                   [&](int a, int b) { return corner_share(a) > corner_share(b); });
  return corners;
}

}  // namespace datamatrix
}  // namespace pelindor
