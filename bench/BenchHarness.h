#pragma once
// The benchmark's own small harness: best-of-N timing, the one results table, a scratch folder.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quelmix::bench {

// Seconds of wall time of the fastest of reps runs of f: what a user waits for. Before each run
// prepare (untimed) may set things up.
double bestWall(int reps, const std::function<void()>& f, const std::function<void()>& prepare = {});

// A piece of work to time and what sets it up (untimed).
struct Work {
  std::function<void()> run;
  std::function<void()> prepare = {};
};
// The best wall time of each of two pieces of work, run by turns so that a figure and its
// baseline meet the same load on a shared machine.
struct BestPair {
  double measured, baseline;
};
BestPair bestWallOfBoth(int reps, const Work& measured, const Work& baseline);

// "12.3 ms", "4.52 ns", "1.9 s": a time with a unit that keeps three figures.
std::string seconds(double s);
std::string fixed(double value, int decimals);

class Table {
public:
  // measured and baseline in the same unit; met when measured <= goal * baseline.
  void atMost(const std::string& figure, double measured, double baseline, double goal,
              const std::function<std::string(double)>& show);
  // Goal "equal": met when measured == baseline exactly.
  void equal(const std::string& figure, double measured, double baseline,
             const std::function<std::string(double)>& show);
  // No goal: the figure and its ratio to the baseline are shown.
  void shown(const std::string& figure, double measured, double baseline,
             const std::function<std::string(double)>& show);
  // An absolute limit, no baseline.
  void limit(const std::string& figure, double measured, double limit, const std::function<std::string(double)>& show);
  // A figure that could not be measured (the run failed): never met.
  void failed(const std::string& figure, const std::string& why);

  void print() const;
  bool allMet() const;

private:
  struct Row {
    std::string figure, measured, baseline, ratio, goal, met;
  };
  std::vector<Row> rows_;
};

// Scratch folder for generated data, removed at exit.
const std::string& scratchDir();
std::string scratchPath(const std::string& name);

// Progress line on stderr, so stdout holds only the table.
void note(const std::string& text);

}  // namespace quelmix::bench
