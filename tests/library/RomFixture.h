#pragma once
#include <string>

#include "support/QtPrinters.h"
#include "support/RomBuilder.h"
#include "support/TestFiles.h"

namespace quelmix::test {

// A game as the list reads it: a 64 KB file whose header says 64 KB (size code 1), neither
// colour nor SGB, not for Japan. The file keeps its length when a test sets another size code,
// so the size shown from the file and the one from the header stay apart.
inline RomBuilder GameRom(const std::string& title = "PUZZLE") {
  return RomBuilder().Title(title).RomSizeCode(1).Length(64 * 1024);
}

}  // namespace quelmix::test
