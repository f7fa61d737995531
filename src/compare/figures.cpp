// The figures of every heading: counts, shares, their difference, the log2 ratio, the
// two-proportion z test with the pooled share and the Benjamini-Hochberg q.
#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

#include "compare/compare.h"

namespace korvane::compare {

double TwoSidedP(double z) { return std::erfc(std::fabs(z) / std::sqrt(2.0)); }

std::vector<double> BenjaminiHochberg(const std::vector<double>& p) {
  const std::size_t m = p.size();
  std::vector<std::size_t> order(m);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t l, std::size_t r) { return p[l] < p[r]; });
  std::vector<double> q(m, 1.0);
  double running = 1.0;
  for (std::size_t k = m; k-- > 0;) {
    const double candidate = p[order[k]] * static_cast<double>(m) / static_cast<double>(k + 1);
    running = std::min(running, candidate);
    q[order[k]] = running;
  }
  return q;
}

namespace {

void Figures(HeadingFigures& f, double n_a, double n_b) {
  const double a = static_cast<double>(f.a), b = static_cast<double>(f.b);
  f.share_a = a / n_a;
  f.share_b = b / n_b;
  f.difference = f.share_b - f.share_a;
  f.log2_ratio = std::log2(((b + 0.5) / n_b) / ((a + 0.5) / n_a));
  const double pooled = (a + b) / (n_a + n_b);
  if (pooled <= 0 || pooled >= 1) {
    f.z = 0;
    f.p = 1;
    return;
  }
  f.z = f.difference / std::sqrt(pooled * (1 - pooled) * (1 / n_a + 1 / n_b));
  f.p = TwoSidedP(f.z);
}

}  // namespace

std::vector<HeadingFigures> CompareSets(const LoadedSet& a, const LoadedSet& b) {
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> counts;
  const std::vector<std::int64_t> in_a = a.records.RecordsPerHeading(), in_b = b.records.RecordsPerHeading();
  for (std::size_t h = 0; h < in_a.size(); ++h) counts[a.records.headings()[h]].first += in_a[h];
  for (std::size_t h = 0; h < in_b.size(); ++h) counts[b.records.headings()[h]].second += in_b[h];
  const double n_a = static_cast<double>(a.records.records()), n_b = static_cast<double>(b.records.records());
  std::vector<HeadingFigures> figures;
  figures.reserve(counts.size());
  for (const auto& [heading, ab] : counts) {
    if (ab.first == 0 && ab.second == 0) continue;
    HeadingFigures f;
    f.heading = heading;
    f.tree = std::string(a.map.TreeNumber(heading));
    f.point = a.map.PointOf(heading);
    f.a = ab.first;
    f.b = ab.second;
    Figures(f, n_a, n_b);
    figures.push_back(std::move(f));
  }
  std::vector<double> p(figures.size());
  for (std::size_t i = 0; i < figures.size(); ++i) p[i] = figures[i].p;
  const std::vector<double> q = BenjaminiHochberg(p);
  for (std::size_t i = 0; i < figures.size(); ++i) figures[i].q = q[i];
  std::stable_sort(figures.begin(), figures.end(), [](const HeadingFigures& l, const HeadingFigures& r) {
    if (l.q != r.q) return l.q < r.q;
    return l.p < r.p;  // ties keep the order of the headings
  });
  return figures;
}

}  // namespace korvane::compare
