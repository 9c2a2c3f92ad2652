#pragma once
#include "link/LinkAccesses.h"

namespace quelmix {

// How long the link's work would take on the real programmer: every access but the polls'
// priced at what the back end spends on it, plus the chips' datasheet busy times (FlashChips.h)
// in place of the polls. The one model behind "On the real programmer this would take about
// ..." and the command line's rate on the simulator.

// One port instruction to a port on the ISA bus or LPC: about 1 us. The kernel itself takes
// one outb to port 0x80 as its 1 us delay (arch/x86/include/asm/io.h, native_io_delay).
inline constexpr double kPortInstructionMicros = 1.0;
// One system call, entry and return: about 0.5 us on a PC of today (the benchmark measures it).
inline constexpr double kSystemCallMicros = 0.5;

enum class PortPath { DirectIo, Ppdev };

// Microseconds per access of each kind on one back end.
struct AccessCosts {
  double controlWrite;
  double statusWrite;
  double singleCycle;  // one EPP address or data cycle on its own
  double blockRun;     // the fixed cost of a run of data cycles
  double blockByte;    //   and each cycle in it
  double cycleSwitch;  // between address and data cycles
};
AccessCosts costsOf(PortPath path);

// The chips' busy time of the programs, erases and ID waits counted.
double chipBusyMicros(const LinkAccesses& work);
// The accesses (not the polls') through path, plus the chips' busy time.
double realMicros(const LinkAccesses& work, PortPath path);

}  // namespace quelmix
