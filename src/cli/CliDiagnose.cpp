// quelmix diagnose: the port, the cable and the card, one step at a time, each with what to do
// when it fails. "Programmer not found" has many causes; this tells them apart.
#include <QDir>
#include <QFile>
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

#include "cart/CartOps.h"
#include "cart/CartPorts.h"
#include "cart/SramSnapshot.h"
#include "cart/link/CartLink.h"
#include "cart/port/HexText.h"
#include "cart/port/PortFactory.h"
#include "cart/port/PpdevPort.h"
#include "cart/port/RawIoPort.h"
#include "cli/CliCartSession.h"
#include "cli/CliRegistry.h"
#include "common/AppPaths.h"

namespace quelmix::cli {

namespace {

// ReportProbe writes these values itself, and the "found" line prints them without reading
// anything again, so they must stay equal to what the link's own probe uses.
constexpr std::uint8_t kProbeHigh = 0x12, kProbeLow = 0x34;  // what the link writes to R1/R0 and reads back

// The link's host for the diagnosis: messages are kept, not printed, so that the report says
// them in its own words.
class QuietHost : public LinkHost {
public:
  // Only a reference is kept: the ports must outlive the host.
  explicit QuietHost(CartPorts& ports) : ports_(ports) {}
  void StatusMessage(MsgColour, const std::string& text) override { messages.push_back(text); }
  void SetLabel(Label label, const std::string& caption) override { labels[label] = caption; }
  void SetProgressMax(int) override {}
  void SetProgressPos(int) override {}
  void SetAction(const std::string&, std::optional<std::uint32_t>) override {}
  void Pump() override { ports_.PumpTurn(); }
  std::uint16_t PortBase() override { return ports_.Choice().base; }
  bool WindowsNTPatch() override { return false; }

  std::vector<std::string> messages;
  std::map<Label, std::string> labels;

private:
  CartPorts& ports_;
};

// Prints the findings and counts the faults. The count matters beyond the text: it picks the
// closing line and the exit status, so a finding that should make the command fail has to go
// through Fault, not Line.
class Report {
public:
  explicit Report(CliContext& ctx) : ctx_(ctx) {}
  void Line(const std::string& text) { ctx_.out(text + "\n"); }
  void Fault(const std::string& text, const std::string& advice) {
    Line(text);
    Line("  What to do: " + advice);
    ++faults_;
  }
  int Faults() const { return faults_; }

private:
  CliContext& ctx_;
  int faults_ = 0;
};

std::string Hex2(unsigned value) { return HexText(value & 0xFF, 2, HexCase::Upper); }

std::string KnownPorts() {
  std::string text;
  for (const ParportInfo& port : ListParports())
    text += (text.empty() ? "" : ", ") + port.device + " at " + HexText(port.base);
  return text.empty() ? "none" : text;
}

// The modes the kernel gives for a device; false when the port cannot do EPP.
bool ReportModes(Report& r, const std::string& device) {
  const ParportModes modes = ModesOfDevice(device);
  // Unknown modes are reported without a fault and return true: a port the kernel does not list
  // may still do EPP, and the attempt to open it follows in any case.
  if (!modes.known) {
    r.Line("Port modes: unknown (the kernel lists no port named " + std::filesystem::path(device).filename().string() +
           " in " + ParportProcRoot() + ").");
    return true;
  }
  if (modes.HasEpp()) {
    r.Line("Port modes: " + modes.modes + " (EPP available).");
    return true;
  }
  r.Fault("Port modes: " + (modes.modes.empty() ? std::string("none listed") : modes.modes) + ": no EPP.",
          "set the parallel port to EPP (or ECP+EPP) in the firmware setup; the programmer needs EPP cycles.");
  return false;
}

// What to do about a ppdev refusal, from the reason the back end gave.
std::string PpdevAdvice(const std::string& reason) {
  // The advice is chosen by the wording of the error, so a change to the back end's texts changes
  // what is matched here. The tests run in order and the first match wins: a reason that names
  // both EPP and a claim gets the EPP advice.
  if (reason.find("no permission") != std::string::npos)
    return "sudo adduser $USER lp, then log out and in again (or run newgrp lp).";
  // The search is case-sensitive. "No such device or address" does not match this lower-case text
  // and goes on to the next test, which is about a port that is missing behind its device.
  if (reason.find("no such device") != std::string::npos) return "sudo modprobe parport_pc ppdev.";
  if (reason.find("no port behind") != std::string::npos || reason.find("No such device or address") != std::string::npos)
    return "sudo modprobe parport_pc, and check that the port is enabled in the firmware setup.";
  if (reason.find("EPP") != std::string::npos) return "see the port modes above.";
  if (reason.find("claim") != std::string::npos)
    return "another program or driver holds the port: stop the printer service (cupsd) and unload the printer "
           "driver (sudo rmmod lp), then run diagnose again.";
  return "see the reason; run diagnose again after fixing it.";
}

// The device and base address, and whether ppdev (or direct I/O) lets the program in.
// Returns false when no back end can be opened: nothing more can be learnt.
bool ReportPort(Report& r, const PortChoice& choice) {
  std::string device = choice.device;
  if (choice.kind == PortChoice::Kind::Device) {
    std::string base = "unknown (not in the kernel's port list)";
    // Only the file names are compared, so the same device given through another folder still
    // finds its base address.
    for (const ParportInfo& port : ListParports())
      if (std::filesystem::path(port.device).filename() == std::filesystem::path(device).filename())
        base = HexText(port.base);
    r.Line("Device: " + device + ", base address " + base + ".");
  } else {
    // A port given by its base address is first looked up among the kernel's devices, so that
    // ppdev can be tried before direct I/O. An empty result means that no device has this base.
    device = FindParportDevice(choice.base);
    r.Line("Base address: " + HexText(choice.base) + "; ppdev device: " +
           (device.empty() ? "none has this base" : device) + ".");
    if (device.empty())
      r.Line("  The kernel's parallel ports: " + KnownPorts() + " (" + ParportProcRoot() + ").");
  }

  bool ppdevOpened = false;
  if (!device.empty()) {
    // The result is not needed here: a port without EPP has already been counted as a fault, and
    // opening it can still add the driver's own reason.
    ReportModes(r, device);
    try {
      // A trial only: the object lives no longer than this block, so it is gone before the link
      // opens the port for the real checks.
      PpdevPort port(device, choice.base);
      r.Line("ppdev: " + device + " opened and claimed, EPP mode set.");
      ppdevOpened = true;
    } catch (const PortError& e) {
      r.Fault(std::string("ppdev: ") + e.what(), PpdevAdvice(e.what()));
    }
  }
  // Direct I/O needs a base address the user chose, so a port named by its device ends here with
  // ppdev's result. In the other case a ppdev fault stays in the count even when direct I/O works,
  // and the exit status is then 1.
  if (ppdevOpened || choice.kind == PortChoice::Kind::Device) return ppdevOpened;

  try {
    RawIoPort port(choice.base);
    r.Line("Direct port I/O: the registers at " + HexText(choice.base) + " are open to this program.");
    return true;
  } catch (const PortError& e) {
    r.Fault(std::string("Direct port I/O: ") + e.what(),
            device.empty() ? "choose the base address of a port the kernel knows (see above), or load parport_pc "
                             "(modprobe parport_pc) so that ppdev can be used."
                           : "use the ppdev device (fix the ppdev reason above).");
    return false;
  }
}

// The programmer's registers read back, as the card check's probe does it.
void ReportProbe(Report& r, CartLink& link) {
  // Runs after the card check has found no programmer, so each outcome below is a fault; the two
  // bytes read back only decide which one is reported.
  link.OpenLink();
  // Both registers are written before either is read. A bus that merely repeated the last byte
  // would then return 34 for register 1 instead of 12, and the difference would show.
  link.WriteRegister(1, kProbeHigh);
  link.WriteRegister(0, kProbeLow);
  link.SelectRegister(1);
  link.ControlRead();
  const std::uint8_t high = link.PortIn(std::uint16_t(link.EppDataPort));
  link.SelectRegister(0);
  link.ControlRead();
  const std::uint8_t low = link.PortIn(std::uint16_t(link.EppDataPort));
  link.CloseLink();
  const std::string seen = "wrote " + Hex2(kProbeHigh) + " " + Hex2(kProbeLow) + ", read back " + Hex2(high) + " " +
                           Hex2(low);
  // XOR with the written value leaves the bits that came back wrong. With D3 held at 1, 12 reads
  // as 1A and 34 as 3C; both differ by 08, which points to one line rather than to timing, and the
  // advice names bits 08. Differences that do not agree fall through to the last case.
  if (high == 0xFF && low == 0xFF)
    r.Fault("Programmer: not found (" + seen + ": nothing answers).",
            "check that the GB Exchanger is powered (its own supply or the PC's keyboard pass-through), the cable "
            "is plugged in at both ends and not a printer switch box, and the port is in EPP mode.");
  else if ((high ^ kProbeHigh) == (low ^ kProbeLow))
    r.Fault("Programmer: answers, but the same bits differ in both bytes (" + seen + ").",
            "a cable data line is broken or stuck (bits " + Hex2(high ^ kProbeHigh) +
                "); try another cable, and keep it short (under 2 m).");
  else
    r.Fault("Programmer: answers wrongly (" + seen + ").",
            "the port timing or mode is wrong: set EPP 1.9 (not 1.7) in the firmware setup, or try another cable.");
}

// Walking ones and zeros (then a mixed fill) through the first SRAM page of bank 0, which a
// snapshot keeps and which is put back afterwards.
void ReportDataLines(Report& r, CartOps& ops, CartLink& link) {
  const QString dir = AppPaths::DataFile("snapshots");
  QDir().mkpath(dir);
  const QString snapshot = SramSnapshot::NewPath(dir);
  // The test overwrites card data, so nothing is written until the whole bank is in a file. A
  // failed save ends the test with the card as it was.
  if (!ops.SaveSramBank(snapshot, 0)) {
    r.Fault("Data lines: not tested, the SRAM could not be kept first (" + snapshot.toStdString() + ").",
            "free some space in the data folder and try again.");
    return;
  }
  SramSnapshot::Prune(dir);
  // The page the test writes over, as it was read. With a faulty data line this copy is wrong
  // in that line too, so only this page is written back: the rest of the bank is not touched.
  std::array<std::uint8_t, 256> original{};
  QFile copy(snapshot);
  // All 256 bytes must arrive: the array starts as zeros, and after a short read those zeros would
  // be written over the card's data at the end.
  if (!copy.open(QIODevice::ReadOnly) ||
      copy.read(reinterpret_cast<char*>(original.data()), qint64(original.size())) != qint64(original.size())) {
    r.Fault("Data lines: not tested, the SRAM copy " + snapshot.toStdString() + " cannot be read back.",
            "check the data folder and try again.");
    return;
  }
  // The product is cut to one byte: i = 7 gives 270, stored as 14. Since 37 is odd, the 256
  // results all differ, so the fill drives every line both ways in many combinations.
  for (int i = 0; i < 256; ++i) link.Buffer[i] = std::uint8_t(i * 37 + 11);
  // Replaces the first sixteen bytes: 0 to 7 have a single bit set, 8 to 15 a single bit clear.
  // For bit 3 that is 08 at index 3 and F7 at index 11.
  for (int bit = 0; bit < 8; ++bit) {
    link.Buffer[bit] = std::uint8_t(1u << bit);
    link.Buffer[8 + bit] = std::uint8_t(~(1u << bit));
  }
  link.EnableSram();
  link.SetSecondaryBank(0);
  link.WriteSramPage(0, 0);
  // The page comes back into the buffer from offset 256, so the written pattern below it stays
  // intact for the comparison.
  link.ReadSramPage(0, 256);
  // A bit in lost means that the line came back wrong at least once. The other two record which
  // levels were seen on it at all.
  std::uint8_t lost = 0, everOne = 0, everZero = 0;  // per data line
  for (int i = 0; i < 256; ++i) {
    const std::uint8_t read = link.Buffer[256 + i];
    lost |= std::uint8_t(link.Buffer[i] ^ read);
    everOne |= read;
    everZero |= std::uint8_t(~read);
  }
  // The old bytes go back before the result is judged, so a faulty line and a good one both leave
  // through the same restore.
  std::copy(original.begin(), original.end(), link.Buffer.begin());
  link.WriteSramPage(0, 0);
  link.CloseLink();
  const std::string restored = "The first 256 bytes of SRAM bank 0 were put back; the whole bank was kept first in " +
                               snapshot.toStdString() + ".";
  if (!lost) {
    r.Line("Data lines: D0-D7 carry ones and zeros through the SRAM. " + restored);
    return;
  }
  std::string lines;
  for (int bit = 0; bit < 8; ++bit) {
    const std::uint8_t mask = std::uint8_t(1u << bit);
    if (!(lost & mask)) continue;
    // The pattern holds both levels for each line, so a line that never reads 0 is stuck at 1, and
    // the reverse. With D3 stuck high, lost has 08 and everZero lacks it: "D3 always reads 1". A
    // line seen at both levels but wrong somewhere "does not follow".
    const char* how = !(everZero & mask) ? "always reads 1" : !(everOne & mask) ? "always reads 0" : "does not follow";
    lines += (lines.empty() ? "" : ", ") + std::string("D") + std::to_string(bit) + " " + how;
  }
  r.Fault("Data lines: " + lines + ". " + restored,
          "clean the card's edge connector and the programmer's slot, reseat the card, and look for a bent pin; "
          "when the programmer's own registers read back well (above), the fault is between it and the card.");
}

// Works inwards from the port to the programmer, the chip and, on request, the data lines. A port
// that cannot be opened or a programmer that is not found stops the descent, because the later
// steps go through them. An unknown chip does not stop it, as a bad data line may be the cause.
// Returns 2 for a usage error, 1 when a fault was counted and 0 otherwise.
int Diagnose(CliContext& ctx) {
  bool dataLines = false;
  std::string simFault;
  for (std::size_t i = 0; i < ctx.args.size(); ++i) {
    const std::string& a = ctx.args[i];
    if (a == "--data-lines") {
      dataLines = true;
    } else if (a == "--sim-fault" && i + 1 < ctx.args.size()) {
      simFault = ctx.args[++i];
      if (simFault != "no-programmer" && simFault != "no-chip" && simFault != "stuck-bit") {
        ctx.err("quelmix: unknown simulator fault " + simFault + " (no-programmer, no-chip or stuck-bit)\n");
        return 2;
      }
    } else {
      // A --sim-fault that is the last word also ends up here, because the branch above requires a
      // word after it.
      ctx.err("quelmix: " + (a == "--sim-fault" ? std::string("--sim-fault needs a value") : "unknown argument " + a) +
              "\nUsage: quelmix diagnose [--data-lines] [--sim-fault no-programmer|no-chip|stuck-bit]\n");
      return 2;
    }
  }
  PortChoice choice = PortChoiceFrom(ctx);
  const bool simulated = choice.kind == PortChoice::Kind::Simulator;
  // Can only be tested now: without --port the choice comes from the stored setting, which may or
  // may not be the simulator.
  if (!simFault.empty() && !simulated) {
    ctx.err("quelmix: --sim-fault is for the simulated programmer (--port sim)\n");
    return 2;
  }
  // A missing chip is part of the port choice and must be set before the ports are built from it.
  // The other two faults are set on the simulator itself, ahead of the card check.
  if (simFault == "no-chip") choice.chip = sim::ChipModel::None;

  Report r(ctx);
  if (simulated) {
    r.Line("Port: the simulated programmer (virtual card in " + QDir::toNativeSeparators(choice.cardDir).toStdString() +
           "); ppdev and the port modes are not used.");
  } else if (!ReportPort(r, choice)) {
    r.Line("Diagnosis: " + std::to_string(r.Faults()) + " problem(s) found; the programmer was not tried.");
    return 1;
  }

  // The diagnosis changes nothing on the card: the virtual card is never written back here.
  CartPorts ports(choice);
  // The order of these declarations matters: each object refers to an earlier one, and C++
  // destroys them in reverse.
  QuietHost host(ports);
  CartLink link(nullptr, &host);
  CartOps ops(link);
  ops.SetPortSource([&ports] { return ports.Open(); });
  try {
    if (simulated && !simFault.empty()) {
      sim::SimFaults faults;
      faults.noProgrammer = simFault == "no-programmer";
      if (simFault == "stuck-bit") faults.stuckDataLines = 0x08;
      ports.Simulator().SetFaults(faults);
    }
    // The result speaks of the programmer only; whether a known chip answered is read from
    // ChipKind afterwards.
    const bool found = ops.CheckCard();
    if (!found) {
      ReportProbe(r, link);
    } else {
      r.Line("Programmer: found (wrote " + Hex2(kProbeHigh) + " " + Hex2(kProbeLow) + ", read them back).");
      if (link.ChipKind == 0)
        r.Line("Flash chip: ID 0xDA 0x46, 4Mb (512 KB), " + std::to_string(link.SramBankCount) + " SRAM banks.");
      else if (link.ChipKind == 1)
        r.Line("Flash chip: ID 0xC2 0xF1, 16Mb (2 MB), " + std::to_string(link.SramBankCount) + " SRAM banks.");
      else
        r.Fault("Flash chip: no known chip answered the ID command.",
                "reseat the Doctor GB Card and clean its connector; only the 4Mb (0xDA 0x46) and 16Mb (0xC2 0xF1) "
                "cards can be flashed." + std::string(dataLines ? "" : " Run diagnose --data-lines to test the data lines."));
      if (dataLines) ReportDataLines(r, ops, link);
    }
  } catch (const std::exception& e) {
    // A port that fails midway becomes one more fault, so the closing line still appears and the
    // status is 1.
    r.Fault(std::string("The port failed: ") + e.what(), "see the reason; run diagnose again after fixing it.");
  }
  r.Line(r.Faults() == 0 ? "Diagnosis: everything answered as it should."
                         : "Diagnosis: " + std::to_string(r.Faults()) + " problem(s) found.");
  return r.Faults() == 0 ? 0 : 1;
}

}  // namespace

void RegisterDiagnoseCommand() {
  RegisterCommand({"diagnose", "diagnose [--data-lines] [--sim-fault FAULT]",
                   "Check the port, the cable, the programmer and the card step by step and say what to do about each "
                   "fault; --data-lines also tests the data lines through the SRAM (kept and put back); on the "
                   "simulator, FAULT no-programmer, no-chip or stuck-bit shows a fault.",
                   "quelmix --port /dev/parport0 diagnose --data-lines", Diagnose});
}

}  // namespace quelmix::cli
