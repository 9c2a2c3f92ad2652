#pragma once
// One function per group of figures; each adds its rows to the table.
#include "BenchHarness.h"

namespace quelmix::bench {

void addFlashFigures(Table& table);
void addLibraryFigures(Table& table);
void addImageBuildFigures(Table& table);
void addWindowFigures(Table& table);
void addPortFigures(Table& table);

}  // namespace quelmix::bench
