// The overlay picture: the map points of vos.txt drawn as an SVG document that any browser
// opens. Points without occurrences are small grey dots; points with occurrences are
// discs whose area follows the weight, coloured by output cluster; the largest points are
// labelled where their labels do not cover each other.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/cp437.h"
#include "report/report.h"

namespace korvane::report {
namespace {

constexpr double kWidth = 1000;
constexpr double kHeight = 860;
constexpr double kFrameLeft = 20;
constexpr double kFrameTop = 48;
constexpr double kFrameRight = 980;
constexpr double kFrameBottom = 790;
constexpr double kMaxRadius = 24;
constexpr double kMinRadius = 1.5;
constexpr double kSmallestLargest = 4;  // the largest disc is never smaller than this
constexpr double kDiscShare = 0.25;
constexpr double kPi = 3.14159265358979;
constexpr double kDotRadius = 1.6;
constexpr std::size_t kMaxLabels = 30;
constexpr std::size_t kMaxLabelLength = 40;
constexpr double kLabelSize = 11;

struct ClusterStyle {
  int cluster;
  const char* fill;
  const char* stroke;
  const char* name;
};
constexpr ClusterStyle kStyles[] = {
    {1, "#d62728", "#8c1a1b", "cluster 1"},
    {2, "#1f77b4", "#134a70", "cluster 2"},
    {3, "#2ca02c", "#1b621b", "cluster 3"},
    {0, "#9467bd", "#5c3f78", "other clusters"},
};
constexpr const char* kGrey = "#b4b4b4";

const ClusterStyle& StyleOf(int cluster) {
  for (const ClusterStyle& s : kStyles)
    if (s.cluster == cluster) return s;
  return kStyles[3];
}

// A coordinate with one decimal ("-12.5"); picture coordinates are small, so integer
// arithmetic does it without the cost of a formatted print per number.
void AppendNum(std::string& out, double v) {
  if (!std::isfinite(v) || std::fabs(v) > 1e12) v = 0;
  long long tenths = std::llround(v * 10);
  if (tenths < 0) {
    out += '-';
    tenths = -tenths;
  }
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, tenths / 10).ptr;
  out.append(digits, end);
  out += '.';
  out += static_cast<char>('0' + tenths % 10);
}

std::string Num(double v) {
  std::string out;
  AppendNum(out, v);
  return out;
}

bool IsUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

/// Text for the SVG: UTF-8 as it is, other bytes beyond ASCII as their code page 437
/// characters; control bytes become blanks and the XML specials are escaped.
std::string XmlText(std::string_view s) {
  const bool utf8 = IsUtf8(s);
  std::string out;
  for (char ch : s) {
    auto b = static_cast<unsigned char>(ch);
    switch (ch) {
      case '&':
        out += "&amp;";
        continue;
      case '<':
        out += "&lt;";
        continue;
      case '>':
        out += "&gt;";
        continue;
      case '"':
        out += "&quot;";
        continue;
    }
    if (b < 32 || b == 127) {
      out += ' ';
    } else if (b < 128 || utf8) {
      out += ch;
    } else {
      AppendCp437Utf8(b, out);
    }
  }
  return out;
}

struct Box {
  double left, top, right, bottom;
  bool Overlaps(const Box& o) const {
    return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
  }
};

}  // namespace

std::string OverlaySvg(const std::vector<MapPoint>& points, std::int64_t records,
                       std::int64_t matched_headings) {
  // The map's extent, scaled alike in both directions into the frame; y points up.
  double min_x = 0, max_x = 1, min_y = 0, max_y = 1;
  if (!points.empty()) {
    min_x = max_x = points.front().x;
    min_y = max_y = points.front().y;
    for (const MapPoint& p : points) {
      min_x = std::min(min_x, p.x);
      max_x = std::max(max_x, p.x);
      min_y = std::min(min_y, p.y);
      max_y = std::max(max_y, p.y);
    }
  }
  const double inner = kMaxRadius + 4;
  const double span_x = std::max(max_x - min_x, 1e-9);
  const double span_y = std::max(max_y - min_y, 1e-9);
  const double avail_w = kFrameRight - kFrameLeft - 2 * inner;
  const double avail_h = kFrameBottom - kFrameTop - 2 * inner;
  const double scale = std::min(avail_w / span_x, avail_h / span_y);
  const double mid_x = (kFrameLeft + kFrameRight) / 2;
  const double mid_y = (kFrameTop + kFrameBottom) / 2;
  auto sx = [&](double x) { return mid_x + (x - (min_x + max_x) / 2) * scale; };
  auto sy = [&](double y) { return mid_y - (y - (min_y + max_y) / 2) * scale; };

  double max_weight = 0;
  std::vector<const MapPoint*> discs;
  for (const MapPoint& p : points) {
    if (!p.occupied() || !std::isfinite(p.weight)) continue;
    discs.push_back(&p);
    max_weight = std::max(max_weight, p.weight);
  }
  // Largest first, so that small discs stay visible on top of large ones.
  std::stable_sort(discs.begin(), discs.end(),
                   [](const MapPoint* a, const MapPoint* b) { return a->weight > b->weight; });
  // The discs together cover about a quarter of the frame, so that a map with thousands
  // of points with occurrences does not drown in its own discs.
  double relative_area = 0;
  for (const MapPoint* p : discs) relative_area += p->weight / max_weight;
  const double frame_area = (kFrameRight - kFrameLeft) * (kFrameBottom - kFrameTop);
  const double largest =
      relative_area > 0
          ? std::clamp(std::sqrt(kDiscShare * frame_area / (kPi * relative_area)), kSmallestLargest,
                       kMaxRadius)
          : kMaxRadius;
  auto radius = [&](const MapPoint& p) {
    return std::max(kMinRadius, largest * std::sqrt(p.weight / max_weight));
  };

  std::string out;
  out.reserve(256 + points.size() * 64);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Num(kWidth) + "\" height=\"" +
         Num(kHeight) + "\" viewBox=\"0 0 " + Num(kWidth) + " " + Num(kHeight) +
         "\" font-family=\"Helvetica, Arial, sans-serif\">\n";
  const std::string title = "MeSH overlay: " + std::to_string(records) + " records, " +
                            std::to_string(matched_headings) + " headings matched in the base map";
  out += "<title>" + XmlText(title) + "</title>\n";
  out += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  out += "<text x=\"" + Num(kFrameLeft) + "\" y=\"30\" font-size=\"18\" fill=\"#222222\">" +
         XmlText(title) + "</text>\n";
  out += "<defs><clipPath id=\"frame\"><rect x=\"" + Num(kFrameLeft) + "\" y=\"" +
         Num(kFrameTop) + "\" width=\"" + Num(kFrameRight - kFrameLeft) + "\" height=\"" +
         Num(kFrameBottom - kFrameTop) + "\"/></clipPath></defs>\n";
  out += "<rect x=\"" + Num(kFrameLeft) + "\" y=\"" + Num(kFrameTop) + "\" width=\"" +
         Num(kFrameRight - kFrameLeft) + "\" height=\"" + Num(kFrameBottom - kFrameTop) +
         "\" fill=\"#fbfbfb\" stroke=\"#666666\" stroke-width=\"1\"/>\n";

  out += "<g clip-path=\"url(#frame)\">\n<g fill=\"" + std::string(kGrey) + "\">\n";
  // Piece by piece: a map has tens of thousands of points.
  const std::string dot_end = "\" r=\"" + Num(kDotRadius) + "\"/>\n";
  for (const MapPoint& p : points) {
    if (p.occupied()) continue;
    out += "<circle cx=\"";
    AppendNum(out, sx(p.x));
    out += "\" cy=\"";
    AppendNum(out, sy(p.y));
    out += dot_end;
  }
  out += "</g>\n<g fill-opacity=\"0.75\" stroke-width=\"1\">\n";
  for (const MapPoint* p : discs) {
    const ClusterStyle& s = StyleOf(p->cluster);
    out += "<circle cx=\"";
    AppendNum(out, sx(p->x));
    out += "\" cy=\"";
    AppendNum(out, sy(p->y));
    out += "\" r=\"";
    AppendNum(out, radius(*p));
    out += "\" fill=\"";
    out += s.fill;
    out += "\" stroke=\"";
    out += s.stroke;
    out += "\"><title>";
    out += XmlText(p->label);
    out += "</title></circle>\n";
  }
  out += "</g>\n";

  // Labels of the largest points, each at the first place beside its disc that stays in
  // the frame and covers no label placed before it.
  std::vector<Box> placed;
  out += "<g font-size=\"" + Num(kLabelSize) +
         "\" fill=\"#222222\" stroke=\"#ffffff\" stroke-width=\"3\" stroke-opacity=\"0.8\" "
         "paint-order=\"stroke\">\n";
  std::size_t labelled = 0;
  for (const MapPoint* p : discs) {
    if (labelled == kMaxLabels) break;
    std::string text = p->label.substr(0, kMaxLabelLength);
    if (text.empty()) continue;
    const double w = 0.6 * kLabelSize * static_cast<double>(text.size());
    const double h = kLabelSize * 1.2;
    const double cx = sx(p->x), cy = sy(p->y), r = radius(*p);
    const Box candidates[] = {
        {cx + r + 3, cy - h / 2, cx + r + 3 + w, cy + h / 2},
        {cx - r - 3 - w, cy - h / 2, cx - r - 3, cy + h / 2},
        {cx - w / 2, cy - r - 2 - h, cx + w / 2, cy - r - 2},
        {cx - w / 2, cy + r + 2, cx + w / 2, cy + r + 2 + h},
    };
    for (const Box& b : candidates) {
      if (b.left < kFrameLeft + 2 || b.right > kFrameRight - 2 || b.top < kFrameTop + 2 ||
          b.bottom > kFrameBottom - 2)
        continue;
      if (std::any_of(placed.begin(), placed.end(), [&](const Box& o) { return o.Overlaps(b); }))
        continue;
      placed.push_back(b);
      out += "<text x=\"" + Num(b.left) + "\" y=\"" + Num(b.bottom - h * 0.25) + "\">" +
             XmlText(text) + "</text>\n";
      ++labelled;
      break;
    }
  }
  out += "</g>\n</g>\n";

  // Legend below the frame.
  double x = kFrameLeft;
  const double y = kFrameBottom + 34;
  out += "<g font-size=\"13\" fill=\"#222222\">\n";
  for (const ClusterStyle& s : kStyles) {
    out += "<circle cx=\"" + Num(x + 7) + "\" cy=\"" + Num(y - 4) + "\" r=\"7\" fill=\"" +
           s.fill + "\" fill-opacity=\"0.75\" stroke=\"" + s.stroke + "\"/>\n";
    out += "<text x=\"" + Num(x + 19) + "\" y=\"" + Num(y) + "\">" + s.name + "</text>\n";
    x += 140;
  }
  out += "<circle cx=\"" + Num(x + 7) + "\" cy=\"" + Num(y - 4) + "\" r=\"" + Num(kDotRadius) +
         "\" fill=\"" + kGrey + "\"/>\n";
  out += "<text x=\"" + Num(x + 19) + "\" y=\"" + Num(y) + "\">no occurrences</text>\n";
  out += "<text x=\"" + Num(kFrameLeft) + "\" y=\"" + Num(y + 24) +
         "\" fill=\"#555555\">Disc area follows the weight, log2(occurrences + 1); " +
         std::to_string(discs.size()) + " of " + std::to_string(points.size()) +
         " map points have occurrences.</text>\n";
  out += "</g>\n</svg>\n";
  return out;
}

}  // namespace korvane::report
