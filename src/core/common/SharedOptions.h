#pragma once
#include <QString>
#include <cstdint>

namespace quelmix {

// The process-wide option values: loaded and saved by the main window, changed by the Options
// menu, read by the link, the emulator pane and the multi-game builder.
struct SharedOptions {
  std::uint16_t portBase = 0x378;
  bool directIoFirst = false;
  QString emulatorFileName;
  bool emulatorIncludeQuotes = true;
  QString gbPackFileName;
  // The DAT file of known-good dumps a backup or flash is looked up in; empty: none.
  QString datFileName;
  // Our addition: drive the built-in simulated programmer instead of a parallel port.
  bool useSimulator = false;
  // Set by the command line when it chose the port (--port): the window's settings load then
  // leaves PortBase, UseSimulator and PortDevice alone, and the run writes back the stored
  // choice, not the one-off, unless the user picks a port in the menu.
  bool forcedFromCommandLine = false;
  // A parallel port device named on the command line (--port /dev/parportN): used instead of
  // PortBase for this run, never stored.
  QString portDevice;

  // The command line's other global options, for this run only (never stored).
  QString traceFile;        // --trace: every port access also goes to this file
  QString simChip;          // --chip 4Mb|16Mb|none for the simulator; empty: not given
  QString cardDir;          // --card: the virtual card's folder; empty: card in the data folder
  bool noSnapshot = false;  // --no-snapshot
  // --gbpack: GBPackFileName came from the command line; the stored one is kept at exit.
  bool gbPackFromCommandLine = false;
};

SharedOptions& options();

}  // namespace quelmix
