#include "link/RealTimeModel.h"

namespace quelmix {

AccessCosts costsOf(PortPath path) {
  constexpr double io = kPortInstructionMicros;
  constexpr double call = kSystemCallMicros;
  if (path == PortPath::DirectIo)
    // One instruction per access, and after every EPP cycle a status read for the time-out
    // bit, as parport_pc_epp_read_data / _write_data / _read_addr / _write_addr make it.
    return {.controlWrite = io,
            .statusWrite = io,
            .singleCycle = 2 * io,
            .blockRun = 0,
            .blockByte = 2 * io,
            .cycleSwitch = 0};
  // ppdev: a system call per read(), write() or ioctl(). In the kernel, per EPP byte the cycle
  // and its status read (parport_pc_epp_*), per read() or write() one control write
  // (pp_enable_irq -> parport_pc_enable_irq), per PPWCONTROL one control write
  // (parport_pc_write_control); PPSETMODE only records the mode. The status write that clears
  // a time-out is not made: the kernel's EPP routines clear their own (clear_epp_timeout).
  return {.controlWrite = call + io,
          .statusWrite = 0,
          .singleCycle = call + io + 2 * io,
          .blockRun = call + io,
          .blockByte = 2 * io,
          .cycleSwitch = call};
}

double chipBusyMicros(const LinkAccesses& work) {
  double micros = 0;
  for (const FlashChip* chip : kFlashChips) {
    const int c = chip->index();
    micros += double(work.unitsProgrammed[c]) * double(chip->unitMicros) +
              double(work.chipErases[c]) * double(chip->eraseMicros) +
              double(work.idWaits[c]) * double(chip->idWaitMicros);
  }
  return micros;
}

double realMicros(const LinkAccesses& work, PortPath path) {
  const AccessCosts cost = costsOf(path);
  return double(work.controlWrites) * cost.controlWrite + double(work.statusWrites) * cost.statusWrite +
         double(work.addressCycles + work.dataCycles) * cost.singleCycle + double(work.blockRuns) * cost.blockRun +
         double(work.blockBytes) * cost.blockByte + double(work.cycleSwitches) * cost.cycleSwitch +
         chipBusyMicros(work);
}

}  // namespace quelmix
