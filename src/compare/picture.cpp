// compare.svg: the base map with every heading of either set at its point, sized by its
// records in both sets. Headings significantly stronger in A (q < 0.05) are blue, those
// stronger in B orange, three shades deeper with the log2 ratio (a scale that readers
// with red-green colour blindness tell apart); the rest are grey. Below the map: a
// legend naming both sets with their records, the colour scale and a size key.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "compare/compare.h"
#include "report/overlay_text.h"

namespace korvane::compare {
namespace {

constexpr double kWidth = 1000;
constexpr double kHeight = 915;
constexpr double kLeft = 20, kTop = 48, kRight = 980, kBottom = 760;
constexpr double kMaxRadius = 22;
constexpr double kMinRadius = 2;
constexpr std::size_t kLabels = 15;
constexpr const char* kGrey = "#bdbdbd";
constexpr const char* kGreyEdge = "#8c8c8c";
// Blue for A, orange for B, light to deep by |log2 ratio| < 1, < 2, >= 2.
constexpr const char* kBlue[] = {"#92c5de", "#4393c3", "#2166ac"};
constexpr const char* kOrange[] = {"#fdb863", "#e08214", "#b35806"};

std::string N(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", std::isfinite(v) ? v : 0.0);
  return buffer;
}

std::string Xml(std::string_view s) { return report::MarkupText(s); }

const char* Fill(const HeadingFigures& f) {
  if (f.q >= kSignificant) return kGrey;
  const double depth = std::fabs(f.log2_ratio);
  const int shade = depth < 1 ? 0 : depth < 2 ? 1 : 2;
  return f.difference < 0 ? kBlue[shade] : kOrange[shade];
}

class Picture {
 public:
  explicit Picture(const Comparison& c) : c_(c) {
    const report::BaseMap& map = c.a.map;
    double min_x = 0, max_x = 1, min_y = 0, max_y = 1;
    bool first = true;
    for (const int p : map.points()) {
      const report::BaseEntry& e = map.entries()[static_cast<std::size_t>(p)];
      min_x = first ? e.x : std::min(min_x, e.x);
      max_x = first ? e.x : std::max(max_x, e.x);
      min_y = first ? e.y : std::min(min_y, e.y);
      max_y = first ? e.y : std::max(max_y, e.y);
      first = false;
    }
    const double inner = kMaxRadius + 4;
    scale_ = std::min((kRight - kLeft - 2 * inner) / std::max(max_x - min_x, 1e-9),
                      (kBottom - kTop - 2 * inner) / std::max(max_y - min_y, 1e-9));
    cx_ = (min_x + max_x) / 2;
    cy_ = (min_y + max_y) / 2;
    for (const HeadingFigures& f : c.figures) {
      if (f.point < 0) continue;
      shown_.push_back(&f);
      largest_ = std::max(largest_, f.a + f.b);
    }
  }

  std::string Draw() {
    out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           N(kWidth) + "\" height=\"" + N(kHeight) + "\" viewBox=\"0 0 " + N(kWidth) + " " + N(kHeight) +
           "\" font-family=\"sans-serif\">\n";
    out_ += "<title>" + Xml("Comparison of A (" + c_.a.source.text + ") and B (" + c_.b.source.text + ")") +
            "</title>\n<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    out_ += "<text x=\"20\" y=\"30\" font-size=\"18\">" +
            Xml("MeSH headings of B (" + c_.b.source.text + ") against A (" + c_.a.source.text + ")") + "</text>\n";
    out_ += "<rect x=\"" + N(kLeft) + "\" y=\"" + N(kTop) + "\" width=\"" + N(kRight - kLeft) + "\" height=\"" +
            N(kBottom - kTop) + "\" fill=\"none\" stroke=\"#999999\"/>\n";
    Dots();
    Discs();
    Labels();
    Legend();
    out_ += "</svg>\n";
    return std::move(out_);
  }

 private:
  double X(double x) const { return (kLeft + kRight) / 2 + (x - cx_) * scale_; }
  double Y(double y) const { return (kTop + kBottom) / 2 - (y - cy_) * scale_; }
  double Radius(std::int64_t n) const {
    return std::max(kMinRadius, kMaxRadius * std::sqrt(static_cast<double>(n) / static_cast<double>(largest_)));
  }
  const report::BaseEntry& At(const HeadingFigures& f) const {
    return c_.a.map.entries()[static_cast<std::size_t>(f.point)];
  }

  // The map's points as small dots, so that the map's shape shows.
  void Dots() {
    out_ += "<g fill=\"#e0e0e0\">\n";
    for (const int p : c_.a.map.points()) {
      const report::BaseEntry& e = c_.a.map.entries()[static_cast<std::size_t>(p)];
      out_ += "<circle cx=\"" + N(X(e.x)) + "\" cy=\"" + N(Y(e.y)) + "\" r=\"1.2\"/>\n";
    }
    out_ += "</g>\n";
  }

  // Grey discs first, then the coloured ones; larger below smaller.
  void Discs() {
    std::vector<const HeadingFigures*> order = shown_;
    std::stable_sort(order.begin(), order.end(), [](const HeadingFigures* l, const HeadingFigures* r) {
      const bool ls = l->q < kSignificant, rs = r->q < kSignificant;
      if (ls != rs) return !ls;
      return l->a + l->b > r->a + r->b;
    });
    for (const HeadingFigures* f : order) {
      const report::BaseEntry& e = At(*f);
      const bool significant = f->q < kSignificant;
      out_ += "<circle cx=\"" + N(X(e.x)) + "\" cy=\"" + N(Y(e.y)) + "\" r=\"" + N(Radius(f->a + f->b)) +
              "\" fill=\"" + Fill(*f) + "\" fill-opacity=\"" + (significant ? "1" : "0.6") + "\" stroke=\"" +
              (significant ? "#333333" : kGreyEdge) + "\" stroke-width=\"0.6\"><title>" +
              Xml(f->heading + " (A " + std::to_string(f->a) + ", B " + std::to_string(f->b) + ")") +
              "</title></circle>\n";
    }
  }

  // The most significant headings by name, where their labels do not cover each other;
  // a note when no heading differs significantly.
  void Labels() {
    if (std::none_of(c_.figures.begin(), c_.figures.end(),
                     [](const HeadingFigures& f) { return f.q < kSignificant; }))
      out_ += "<text x=\"" + N(kRight - 8) + "\" y=\"" + N(kTop + 20) +
              "\" font-size=\"13\" text-anchor=\"end\">No heading differs significantly (q &lt; 0.05)</text>\n";
    struct Box {
      double l, t, r, b;
    };
    std::vector<Box> taken;
    std::size_t placed = 0;
    for (const HeadingFigures& f : c_.figures) {
      if (placed == kLabels || f.q >= kSignificant) break;
      if (f.point < 0) continue;
      const report::BaseEntry& e = At(f);
      std::string label = report::Utf8Text(e.label.empty() ? f.heading : e.label);
      if (label.size() > 40) label = label.substr(0, 37) + "...";
      const double x = X(e.x) + Radius(f.a + f.b) + 2, y = Y(e.y) + 4;
      const Box box{x, y - 11, x + 6.2 * static_cast<double>(label.size()), y + 2};
      const bool clash = std::any_of(taken.begin(), taken.end(), [&](const Box& o) {
        return box.l < o.r && o.l < box.r && box.t < o.b && o.t < box.b;
      });
      if (clash || box.r > kWidth) continue;
      taken.push_back(box);
      ++placed;
      out_ += "<text x=\"" + N(x) + "\" y=\"" + N(y) + "\" font-size=\"11\" stroke=\"#ffffff\" stroke-width=\"3\" "
              "paint-order=\"stroke\" fill=\"#111111\">" + Xml(label) + "</text>\n";
    }
  }

  void Swatch(double x, double y, const char* fill, const std::string& text) {
    out_ += "<circle cx=\"" + N(x) + "\" cy=\"" + N(y) + "\" r=\"7\" fill=\"" + fill +
            "\" stroke=\"#333333\" stroke-width=\"0.6\"/>\n<text x=\"" + N(x + 14) + "\" y=\"" + N(y + 4) +
            "\" font-size=\"13\">" + Xml(text) + "</text>\n";
  }

  void Legend() {
    const std::string a = c_.a.source.text + " (" + std::to_string(c_.a.records.records()) + " records)";
    const std::string b = c_.b.source.text + " (" + std::to_string(c_.b.records.records()) + " records)";
    Swatch(30, 785, kBlue[2], "Stronger in A: " + a);
    Swatch(30, 808, kOrange[2], "Stronger in B: " + b);
    Swatch(30, 831, kGrey, "No significant difference (q \xE2\x89\xA5 0.05)");
    out_ += "<text x=\"20\" y=\"865\" font-size=\"12\">log2 ratio B/A (q &lt; 0.05):</text>\n";
    const char* fills[] = {kBlue[2], kBlue[1], kBlue[0], kOrange[0], kOrange[1], kOrange[2]};
    const char* names[] = {"\xE2\x89\xA4 -2", "-2 to -1", "-1 to 0", "0 to 1", "1 to 2", "\xE2\x89\xA5 2"};
    for (int i = 0; i < 6; ++i) {
      const double x = 20 + 72.0 * i;
      out_ += "<rect x=\"" + N(x) + "\" y=\"873\" width=\"70\" height=\"14\" fill=\"" + fills[i] +
              "\"/>\n<text x=\"" + N(x + 35) + "\" y=\"902\" font-size=\"11\" text-anchor=\"middle\">" + names[i] +
              "</text>\n";
    }
    SizeKey();
  }

  // Discs for a few record counts up to the largest.
  void SizeKey() {
    out_ += "<text x=\"560\" y=\"785\" font-size=\"12\">Records in A and B:</text>\n";
    if (largest_ == 0) return;
    std::vector<std::int64_t> sizes = {largest_};
    for (const std::int64_t n : {largest_ / 4, largest_ / 16})
      if (n >= 1 && n < sizes.back()) sizes.push_back(n);
    double x = 580;
    for (const std::int64_t n : sizes) {
      const double r = Radius(n);
      out_ += "<circle cx=\"" + N(x + kMaxRadius) + "\" cy=\"" + N(840 - r) + "\" r=\"" + N(r) +
              "\" fill=\"none\" stroke=\"#333333\"/>\n<text x=\"" + N(x + kMaxRadius) +
              "\" y=\"858\" font-size=\"11\" text-anchor=\"middle\">" + std::to_string(n) + "</text>\n";
      x += 2 * kMaxRadius + 30;
    }
  }

  const Comparison& c_;
  std::vector<const HeadingFigures*> shown_;
  std::int64_t largest_ = 0;
  double scale_ = 1, cx_ = 0, cy_ = 0;
  std::string out_;
};

}  // namespace

std::string CompareSvg(const Comparison& c) { return Picture(c).Draw(); }

}  // namespace korvane::compare
