#pragma once
// One function per group of figures; each adds its rows to the table.
#include "BenchHarness.h"

namespace quelmix::bench {

void AddFlashFigures(Table& table);
void AddLibraryFigures(Table& table);
void AddImageBuildFigures(Table& table);
void AddWindowFigures(Table& table);
void AddPortFigures(Table& table);

}  // namespace quelmix::bench
