#pragma once
#include <QString>
#include <string>

#include "core/cart/CartPorts.h"
#include "core/common/SharedOptions.h"

namespace quelmix {

// The port the cartridge operations use, the same for the window and the command line: the
// stored choice (PortBase, or the simulator) unless the command line named one for this run
// (PortDevice, or its own PortBase/UseSimulator), with the run's trace file, chip, card folder
// and snapshot choice, and the Windows NT Patch option.
PortChoice chosenPort(const SharedOptions& options);

// --port WORD, for this run only: "sim", an LPT base address ("0x378", "888") or a parallel
// port device ("/dev/parport0"). False, and options unchanged, when WORD is none of them.
bool setPortForRun(SharedOptions& options, const std::string& word);

// The stored port choice (settings PORT, SIMULATOR and WINDOWSNTPATCH, read as the window reads
// them). A settings file that cannot be read leaves the first-start choice, LPT1.
void readStoredPort(SharedOptions& options, const QString& settingsFile);

// What the command line says first when the simulated programmer answers.
std::string simulatorLine(const PortChoice& choice);

}  // namespace quelmix
