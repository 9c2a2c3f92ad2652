// quelmix_bench [GROUP...]: measures how fast Quelmix does its work against the floor of the same
// work, both measured in this run on the same generated data, and prints one table. With group
// names (flash, ...) only those groups run. Exit status 0 when every goal is met, 1 otherwise.
#include <QApplication>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>

#include "BenchFigures.h"

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  using namespace quelmix::bench;
  struct Group {
    const char* name;
    void (*add)(Table&);
  };
  static constexpr Group groups[] = {
      {"flash", AddFlashFigures},
  };
  auto chosen = [&](const char* name) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i)
      if (std::strcmp(argv[i], name) == 0) return true;
    return false;
  };
  Table table;
  for (const Group& g : groups) {
    if (!chosen(g.name)) continue;
    try {
      g.add(table);
    } catch (const std::exception& e) {
      std::cerr << g.name << " stopped: " << e.what() << "\n";
      table.Failed(g.name, e.what());
    }
  }
  table.Print();
  return table.AllMet() ? 0 : 1;
}
