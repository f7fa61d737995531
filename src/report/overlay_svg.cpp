// The overlay picture: the map points of vos.txt drawn as an SVG document that any browser
// opens. Points without occurrences are small grey dots; headings with occurrences are
// discs whose area follows the weight, category points whose weight is rolled up from
// the headings below them are rings of that size (with a disc for their own heading's
// occurrences inside), coloured by output cluster in VOSviewer's order of hues; the
// largest points are labelled where their labels do not cover each other.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "report/overlay_text.h"
#include "report/report.h"

namespace korvane::report {
namespace {

constexpr double kWidth = 1000;
constexpr double kHeight = 950;
constexpr double kLegendColumn = 480;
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
};
// VOSviewer's hues for its clusters 1, 2, 3 and the next one (red, green, blue, yellow),
// in the shades of Okabe and Ito's palette, which stay apart for readers with red-green
// colour blindness: vermillion, bluish green, blue and yellow, each with a darker edge.
constexpr ClusterStyle kStyles[] = {
    {1, "#d55e00", "#8a3d00"},
    {2, "#009e73", "#006148"},
    {3, "#0072b2", "#00466e"},
    {1000, "#f0e442", "#8c8526"},
};
constexpr const char* kGrey = "#cccccc";
constexpr double kRingWidth = 2.5;
constexpr std::size_t kMaxLegendName = 70;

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

std::string XmlText(std::string_view s) { return MarkupText(s); }

// A weight with two decimals, as vos.txt writes it.
std::string Weight(double w) {
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, w, std::chars_format::fixed, 2).ptr;
  return std::string(buffer, end);
}

struct Box {
  double left, top, right, bottom;
  bool Overlaps(const Box& o) const {
    return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
  }
};

// What every part of the picture works with: the view, the map's extent scaled alike in
// both directions into the frame (y points up), the points with occurrences largest first
// with the size of their discs, and the document written so far.
class Picture {
 public:
  explicit Picture(const OverlayView& view);

  // Coordinates in the picture of the map's x and y.
  double X(double x) const { return mid_x_ + (x - (e_.min_x + e_.max_x) / 2) * scale_; }
  double Y(double y) const { return mid_y_ - (y - (e_.min_y + e_.max_y) / 2) * scale_; }
  double RadiusOf(double weight) const {
    return std::max(kMinRadius, largest_ * std::sqrt(weight / max_weight_));
  }
  double Radius(const MapPoint& p) const { return RadiusOf(p.weight); }
  const PointDetail* Detail(const MapPoint* p) const {
    const auto i = static_cast<std::size_t>(p - view.points.data());
    return i < view.details.size() ? &view.details[i] : nullptr;
  }
  bool RolledUp(const MapPoint* p) const {
    const PointDetail* d = Detail(p);
    return d != nullptr && d->rolled_up;
  }
  // Hover text: the label, the heading's own occurrences and the rolled-up weight.
  std::string Hover(const MapPoint* p) const {
    const PointDetail* d = Detail(p);
    std::string text = d != nullptr ? d->label : p->label;
    text += " (";
    if (d != nullptr) text += "own occurrences " + std::to_string(d->own) + ", ";
    text += "rolled-up weight " + Weight(p->weight) + ")";
    return XmlText(text);
  }
  // A disc or ring of a point with its hover text; `paint` gives its colours.
  void Circle(const MapPoint* p, double r, const std::string& paint) {
    out += "<circle cx=\"";
    AppendNum(out, X(p->x));
    out += "\" cy=\"";
    AppendNum(out, Y(p->y));
    out += "\" r=\"";
    AppendNum(out, r);
    out += "\" ";
    out += paint;
    out += "><title>";
    out += Hover(p);
    out += "</title></circle>\n";
  }

  const OverlayView& view;
  std::vector<const MapPoint*> discs;
  std::string out;

 private:
  Extent e_;
  double scale_, mid_x_, mid_y_;
  double max_weight_ = 0;
  double largest_ = kMaxRadius;
};

Picture::Picture(const OverlayView& v) : view(v), e_(ExtentOf(v.points)) {
  const std::vector<MapPoint>& points = view.points;
  const double inner = kMaxRadius + 4;
  const double span_x = std::max(e_.max_x - e_.min_x, 1e-9);
  const double span_y = std::max(e_.max_y - e_.min_y, 1e-9);
  const double avail_w = kFrameRight - kFrameLeft - 2 * inner;
  const double avail_h = kFrameBottom - kFrameTop - 2 * inner;
  scale_ = std::min(avail_w / span_x, avail_h / span_y);
  mid_x_ = (kFrameLeft + kFrameRight) / 2;
  mid_y_ = (kFrameTop + kFrameBottom) / 2;

  for (const MapPoint& p : points) {
    if (!p.occupied() || !std::isfinite(p.weight)) continue;
    discs.push_back(&p);
    max_weight_ = std::max(max_weight_, p.weight);
  }
  // Largest first, so that small discs stay visible on top of large ones.
  std::stable_sort(discs.begin(), discs.end(),
                   [](const MapPoint* a, const MapPoint* b) { return a->weight > b->weight; });
  // The discs together cover about a quarter of the frame, so that a map with thousands
  // of points with occurrences does not drown in its own discs.
  double relative_area = 0;
  for (const MapPoint* p : discs) relative_area += p->weight / max_weight_;
  const double frame_area = (kFrameRight - kFrameLeft) * (kFrameBottom - kFrameTop);
  if (relative_area > 0) {
    largest_ = std::clamp(std::sqrt(kDiscShare * frame_area / (kPi * relative_area)),
                          kSmallestLargest, kMaxRadius);
  }
  out.reserve(256 + points.size() * 64);
}

// The document's head, the title above the frame and the frame the map is drawn in.
void DrawFrame(Picture& pic) {
  std::string& out = pic.out;
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Num(kWidth) + "\" height=\"" +
         Num(kHeight) + "\" viewBox=\"0 0 " + Num(kWidth) + " " + Num(kHeight) +
         "\" font-family=\"Helvetica, Arial, sans-serif\">\n";
  out += "<title>" + XmlText(pic.view.title) + "</title>\n";
  out += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  out += "<text x=\"" + Num(kFrameLeft) + "\" y=\"30\" font-size=\"18\" fill=\"#222222\">" +
         XmlText(pic.view.title) + "</text>\n";
  out += "<defs><clipPath id=\"frame\"><rect x=\"" + Num(kFrameLeft) + "\" y=\"" +
         Num(kFrameTop) + "\" width=\"" + Num(kFrameRight - kFrameLeft) + "\" height=\"" +
         Num(kFrameBottom - kFrameTop) + "\"/></clipPath></defs>\n";
  out += "<rect x=\"" + Num(kFrameLeft) + "\" y=\"" + Num(kFrameTop) + "\" width=\"" +
         Num(kFrameRight - kFrameLeft) + "\" height=\"" + Num(kFrameBottom - kFrameTop) +
         "\" fill=\"#fbfbfb\" stroke=\"#666666\" stroke-width=\"1\"/>\n";
}

// The grey dots of the points without occurrences.
void DrawDots(Picture& pic) {
  std::string& out = pic.out;
  out += "<g fill=\"" + std::string(kGrey) + "\">\n";
  // Piece by piece: a map has tens of thousands of points.
  const std::string dot_end = "\" r=\"" + Num(kDotRadius) + "\"/>\n";
  for (const MapPoint& p : pic.view.points) {
    if (p.occupied()) continue;
    out += "<circle cx=\"";
    AppendNum(out, pic.X(p.x));
    out += "\" cy=\"";
    AppendNum(out, pic.Y(p.y));
    out += dot_end;
  }
  out += "</g>\n";
}

// Discs of the headings, and of the own occurrences inside the rings.
void DrawDiscs(Picture& pic) {
  pic.out += "<g fill-opacity=\"0.75\" stroke-width=\"1\">\n";
  for (const MapPoint* p : pic.discs) {
    double r = pic.Radius(*p);
    if (pic.RolledUp(p)) {
      const PointDetail* d = pic.Detail(p);
      if (d->own <= 0) continue;
      r = std::min(r, pic.RadiusOf(std::log2(static_cast<double>(d->own) + 1)));
    }
    const ClusterStyle& s = StyleOf(p->cluster);
    pic.Circle(p, r, std::string("fill=\"") + s.fill + "\" stroke=\"" + s.stroke + "\"");
  }
  pic.out += "</g>\n";
}

// Rings of the category points, over the discs (they hide nothing).
void DrawRings(Picture& pic) {
  pic.out += "<g fill=\"none\" stroke-width=\"" + Num(kRingWidth) + "\" pointer-events=\"stroke\">\n";
  for (const MapPoint* p : pic.discs) {
    if (!pic.RolledUp(p)) continue;
    pic.Circle(p, pic.Radius(*p), std::string("stroke=\"") + StyleOf(p->cluster).fill + "\"");
  }
  pic.out += "</g>\n";
}

// Labels of the largest points, each at the first place beside its disc that stays in
// the frame and covers no label placed before it.
void DrawLabels(Picture& pic) {
  std::string& out = pic.out;
  std::vector<Box> placed;
  out += "<g font-size=\"" + Num(kLabelSize) +
         "\" fill=\"#222222\" stroke=\"#ffffff\" stroke-width=\"3\" stroke-opacity=\"0.8\" "
         "paint-order=\"stroke\">\n";
  std::size_t labelled = 0;
  for (const MapPoint* p : pic.discs) {
    if (labelled == kMaxLabels) break;
    std::string text = p->label.substr(0, kMaxLabelLength);
    if (text.empty()) continue;
    const double w = 0.6 * kLabelSize * static_cast<double>(text.size());
    const double h = kLabelSize * 1.2;
    const double cx = pic.X(p->x), cy = pic.Y(p->y), r = pic.Radius(*p);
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
  out += "</g>\n";
}

// Places of the legend below the frame: two to a row.
double SlotX(int k) { return kFrameLeft + (k % 2) * kLegendColumn; }
double SlotY(int k) { return kFrameBottom + 24 + (k / 2) * 20.0; }

// The legend below the frame: the clusters by their MeSH branches, one to a row, then the
// marks side by side. Gives the slot after the legend.
int DrawLegend(Picture& pic) {
  std::string& out = pic.out;
  int slot = 0;
  for (int i = 0; i < 4; ++i) {
    std::string name = pic.view.cluster_names[i];
    if (name.empty()) continue;
    if (name.size() > kMaxLegendName) name = name.substr(0, kMaxLegendName - 3) + "...";
    const ClusterStyle& s = kStyles[i];
    const double x = SlotX(slot), y = SlotY(slot);
    out += "<circle cx=\"" + Num(x + 7) + "\" cy=\"" + Num(y - 4) + "\" r=\"6\" fill=\"" +
           s.fill + "\" fill-opacity=\"0.75\" stroke=\"" + s.stroke + "\"/>\n";
    out += "<text x=\"" + Num(x + 19) + "\" y=\"" + Num(y) + "\">" +
           XmlText((i < 3 ? "cluster " + std::to_string(i + 1) : std::string("other clusters")) +
                   ": " + name) +
           "</text>\n";
    slot += 2;
  }
  {
    const double x = SlotX(slot), y = SlotY(slot);
    out += "<circle cx=\"" + Num(x + 7) + "\" cy=\"" + Num(y - 4) + "\" r=\"6\" fill=\"none\" stroke=\"#555555\" stroke-width=\"" +
           Num(kRingWidth) + "\"/>\n";
    out += "<text x=\"" + Num(x + 19) + "\" y=\"" + Num(y) +
           "\">ring: a category, counts rolled up from the headings below it</text>\n";
    ++slot;
  }
  {
    const double x = SlotX(slot), y = SlotY(slot);
    out += "<circle cx=\"" + Num(x + 7) + "\" cy=\"" + Num(y - 4) + "\" r=\"" + Num(kDotRadius) +
           "\" fill=\"" + kGrey + "\"/>\n";
    out += "<text x=\"" + Num(x + 19) + "\" y=\"" + Num(y) + "\">grey dot: no occurrences</text>\n";
    ++slot;
  }
  return slot;
}

// The caption on the row after the legend's `slot`.
void DrawCaption(Picture& pic, int slot) {
  std::string& out = pic.out;
  slot += slot % 2;
  const double caption_y = SlotY(slot) + 4;
  out += "<text x=\"" + Num(kFrameLeft) + "\" y=\"" + Num(caption_y) +
         "\" fill=\"#555555\">Area follows the weight, log2(occurrences + 1). Discs are headings; "
         "rings are categories whose weight includes the headings below them,</text>\n";
  out += "<text x=\"" + Num(kFrameLeft) + "\" y=\"" + Num(caption_y + 17) +
         "\" fill=\"#555555\">with a disc inside for the category heading's own occurrences. " +
         std::to_string(pic.discs.size()) + " of " + std::to_string(pic.view.points.size()) +
         " map points have occurrences.</text>\n";
}

}  // namespace

std::string OverlaySvg(const OverlayView& view) {
  Picture pic(view);
  DrawFrame(pic);
  // The map itself, clipped to the frame.
  pic.out += "<g clip-path=\"url(#frame)\">\n";
  DrawDots(pic);
  DrawDiscs(pic);
  DrawRings(pic);
  DrawLabels(pic);
  pic.out += "</g>\n";
  pic.out += "<g font-size=\"12\" fill=\"#222222\">\n";
  DrawCaption(pic, DrawLegend(pic));
  pic.out += "</g>\n</svg>\n";
  return std::move(pic.out);
}

}  // namespace korvane::report
