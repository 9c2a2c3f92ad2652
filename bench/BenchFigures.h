#pragma once
// One function per group of figures; each adds its rows to the table.
#include "BenchHarness.h"

namespace quelmix::bench {

void AddFlashFigures(Table& table);

}  // namespace quelmix::bench
