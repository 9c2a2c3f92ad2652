/*
 * Runs work against the steady clock, keeps the fastest time and gathers the results in one text
 * table on stdout. A Table turns each figure into finished strings and settles its verdict when
 * the row is added, using the caller's show function for the units; print then only lays the
 * strings out, and allMet reads the verdicts back. Generated files go to a scratch folder that is
 * made on first use and shared by the whole run.
 */
#include "BenchHarness.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <stdexcept>

namespace quelmix::bench {

namespace {

// The steady clock does not jump when the system time is set; only differences between two
// readings mean anything.
double wallNow() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double bestOf(int reps, const std::function<void()>& f, const std::function<void()>& prepare) {
  // Starting at infinity lets the first run win; with reps of 0 the result stays infinite.
  double best = std::numeric_limits<double>::infinity();
  for (int r = 0; r < reps; ++r) {
    if (prepare) prepare();
    const double start = wallNow();
    f();
    best = std::min(best, wallNow() - start);
  }
  return best;
}

std::string ratio(double measured, double baseline) {
  // A baseline of zero or less gives no meaningful ratio, so the cell shows a dash instead of a
  // division by zero.
  if (baseline <= 0) return "-";
  return fixed(measured / baseline, 2) + "x";
}

struct Scratch {
  std::filesystem::path path;
  Scratch() {
    // mkdtemp replaces the six X characters in place, so the template must be a writable string,
    // which then holds the real path.
    std::string tmpl = (std::filesystem::temp_directory_path() / "quelmix-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a scratch folder in " + tmpl);
    path = tmpl;
  }
  ~Scratch() {
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the program.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

double bestWall(int reps, const std::function<void()>& f, const std::function<void()>& prepare) {
  return bestOf(reps, f, prepare);
}

BestPair bestWallOfBoth(int reps, const Work& measured, const Work& baseline) {
  BestPair best{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  for (int r = 0; r < reps; ++r) {
    // One prepared run of each per round: asking bestOf for all reps at once would time the two in
    // separate stretches.
    best.measured = std::min(best.measured, bestOf(1, measured.run, measured.prepare));
    best.baseline = std::min(best.baseline, bestOf(1, baseline.run, baseline.prepare));
  }
  return best;
}

std::string fixed(double value, int decimals) {
  char text[64];
  // snprintf cuts the text to the buffer, so an overlong value is shortened rather than written
  // past its end.
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string seconds(double s) {
  struct Unit {
    double scale;
    const char* name;
  };
  static constexpr Unit units[] = {{1, "s"}, {1e-3, "ms"}, {1e-6, "us"}, {1e-9, "ns"}};
  for (const Unit& u : units) {
    // The largest unit that fits wins, and ns takes whatever is smaller. 0.0123 s is below 1 but
    // not below 1e-3, so v is 12.3, which gets one decimal: "12.3 ms".
    if (s >= u.scale || u.scale == 1e-9) {
      const double v = s / u.scale;
      return fixed(v, v >= 100 ? 0 : v >= 10 ? 1 : 2) + " " + u.name;
    }
  }
  return fixed(s, 3) + " s";
}

void Table::atMost(const std::string& figure, double measured, double baseline, double goal,
                   const std::function<std::string(double)>& show) {
  // The goal is shown with as few decimals as it needs: 3.0 as "3x", 1.5 as "1.5x", 1.15 as
  // "1.15x". The verdict multiplies the baseline instead of using the ratio, so it also holds for
  // a baseline of zero.
  rows_.push_back({figure, show(measured), show(baseline), ratio(measured, baseline),
                   "at most " +
                       fixed(goal, goal == std::floor(goal)             ? 0
                                   : goal * 10 == std::floor(goal * 10) ? 1
                                                                        : 2) +
                       "x",
                   measured <= goal * baseline ? "yes" : "NO"});
}

void Table::equal(const std::string& figure, double measured, double baseline,
                  const std::function<std::string(double)>& show) {
  // Exact comparison suits whole counts, which a double holds without rounding up to 2^53.
  rows_.push_back({figure, show(measured), show(baseline), ratio(measured, baseline), "equal",
                   measured == baseline ? "yes" : "NO"});
}

void Table::shown(const std::string& figure, double measured, double baseline,
                  const std::function<std::string(double)>& show) {
  rows_.push_back({figure, show(measured), show(baseline), ratio(measured, baseline), "shown", "-"});
}

void Table::limit(const std::string& figure, double measured, double limit,
                  const std::function<std::string(double)>& show) {
  rows_.push_back({figure, show(measured), "-", "-", "at most " + show(limit), measured <= limit ? "yes" : "NO"});
}

void Table::failed(const std::string& figure, const std::string& why) {
  rows_.push_back({figure, "failed: " + why, "-", "-", "-", "NO"});
}

void Table::print() const {
  const Row head{"figure", "measured", "baseline (same run)", "ratio", "goal", "met"};
  // Column widths come from the heading and every row, so they must be complete before the first
  // line is printed.
  std::size_t w[6] = {};
  auto widen = [&](const Row& r) {
    const std::string* cells[] = {&r.figure, &r.measured, &r.baseline, &r.ratio, &r.goal, &r.met};
    for (int i = 0; i < 6; ++i) w[i] = std::max(w[i], cells[i]->size());
  };
  widen(head);
  for (const Row& r : rows_) widen(r);
  auto line = [&](const Row& r) {
    const std::string* cells[] = {&r.figure, &r.measured, &r.baseline, &r.ratio, &r.goal, &r.met};
    std::string out = "|";
    for (int i = 0; i < 6; ++i) {
      const std::string& c = *cells[i];
      const std::string pad(w[i] - c.size(), ' ');
      // Numbers read best right-aligned; the figure's name and the verdict left-aligned.
      const bool left = i == 0 || i == 5;
      out += ' ';
      out += left ? c : pad;
      out += left ? pad : c;
      out += " |";
    }
    std::cout << out << "\n";
  };
  line(head);
  std::string rule = "|";
  // The two extra dashes cover the space on either side of a cell.
  for (std::size_t i : w) rule += std::string(i + 2, '-') + "|";
  std::cout << rule << "\n";
  for (const Row& r : rows_) line(r);
  std::cout.flush();
}

bool Table::allMet() const {
  // Rows shown without a goal carry "-" and do not count against the run; a table with no rows
  // passes.
  return std::none_of(rows_.begin(), rows_.end(), [](const Row& r) { return r.met == "NO"; });
}

const std::string& scratchDir() {
  // The folder is created by the first call and removed when statics are destroyed at exit, so
  // paths from here must not be used after that.
  static Scratch scratch;
  static const std::string path = scratch.path.string();
  return path;
}

std::string scratchPath(const std::string& name) { return (std::filesystem::path(scratchDir()) / name).string(); }

void note(const std::string& text) {
  // The clock starts at the first note, so times count from that message and not from the
  // program's start.
  static const double start = wallNow();
  std::cerr << "  " << fixed(wallNow() - start, 1) << " s: " << text << std::endl;
}

}  // namespace quelmix::bench
