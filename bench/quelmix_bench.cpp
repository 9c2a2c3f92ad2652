// quelmix_bench [GROUP...]: measures how fast Quelmix does its work against the floor of the same
// work, both measured in this run on the same generated data, and prints one table. With group
// names (flash, library, image, window, port) only those groups run. Exit status 0 when every goal is
// met, 1 otherwise.
#include <QApplication>
#include <QDir>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>

#include "BenchFigures.h"
#include "core/common/AppPaths.h"

int main(int argc, char** argv) {
  using namespace quelmix::bench;
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Settings, cache file and card files of the panes go to the scratch folder, never the user's.
  setenv("XDG_CONFIG_HOME", scratchPath("config").c_str(), 1);
  setenv("XDG_DATA_HOME", scratchPath("data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", scratchDir().c_str(), 1);
  QApplication app(argc, argv);
  quelmix::AppPaths::setDataDir(QString::fromStdString(scratchPath("programdir")));
  struct Group {
    const char* name;
    void (*add)(Table&);
  };
  static constexpr Group groups[] = {
      {"flash", addFlashFigures},   {"library", addLibraryFigures}, {"image", addImageBuildFigures},
      {"window", addWindowFigures}, {"port", addPortFigures},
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
      table.failed(g.name, e.what());
    }
  }
  table.print();
  return table.allMet() ? 0 : 1;
}
