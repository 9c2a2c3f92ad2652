// quelmix diagnose: the port, the cable and the card, one step at a time, each with what to do
// when it fails. "Programmer not found" has many causes; this tells them apart.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "cart/CartOps.h"
#include "cart/CartPorts.h"
#include "cart/SramSnapshot.h"
#include "cart/link/CartLink.h"
#include "cart/port/HexText.h"
#include "cart/port/PortFactory.h"
#include "cart/sim/SimCardFiles.h"
#include "cli/CliCartSession.h"
#include "cli/CliRegistry.h"
#include "cli/DiagnoseProbe.h"
#include "common/AppPaths.h"
#include "common/LockFile.h"

namespace quelmix::cli {

namespace {

// The link's host for the diagnosis: messages are kept, not printed, so that the report says
// them in its own words.
class QuietHost : public LinkHost {
public:
  explicit QuietHost(CartPorts& ports) : ports_(ports) {}
  // Each message is stored in the order it arrives, and nothing reaches the terminal from here.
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
  // Held by reference, so the CartPorts must outlive this host; Diagnose declares it first for
  // that reason.
  CartPorts& ports_;
};

// Writes the report to the command's standard output and counts the faults. The count, not the
// text, decides the closing line and the exit status, so a finding that should make diagnose fail
// must go through Fault rather than Line.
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

// Only the low byte is kept, so 0x17F gives the digits 7F.
std::string Hex2(unsigned value) { return HexText(value & 0xFF, 2, HexCase::Upper); }

// Joins the kernel's ports into one phrase for the advice, such as a device at its base, separated
// by commas, or the word none when the list is empty.
std::string KnownPorts() {
  std::string text;
  for (const ParportInfo& port : ListParports())
    text += (text.empty() ? "" : ", ") + port.device + " at " + HexText(port.base);
  return text.empty() ? "none" : text;
}

// The modes the kernel gives for a device; false when the port cannot do EPP.
bool ReportModes(Report& r, const std::string& device) {
  const ParportModes modes = ModesOfDevice(device);
  // Modes the kernel does not list are no proof that EPP is missing, so this is a plain line and
  // returns true. Only a port with known modes and no EPP among them becomes a fault.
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

// Where the chosen port is, as the kernel lists it, and the modes it gives the port.
void ReportWhere(Report& r, const PortChoice& choice) {
  // Works from whichever half the user gave: a device is looked up for its base address, a base
  // address for its device. The device name is what ReportModes needs, so both branches leave it
  // in this variable.
  std::string device = choice.device;
  if (choice.kind == PortChoice::Kind::Device) {
    std::string base = "unknown (not in the kernel's port list)";
    // Only the last part of each path is compared, so the folder in front of the name does not
    // matter. With no match the text set above stays.
    for (const ParportInfo& port : ListParports())
      if (std::filesystem::path(port.device).filename() == std::filesystem::path(device).filename())
        base = HexText(port.base);
    r.Line("Device: " + device + ", base address " + base + ".");
  } else {
    device = FindParportDevice(choice.base);
    r.Line("Base address: " + HexText(choice.base) + "; ppdev device: " +
           (device.empty() ? "none has this base" : device) + ".");
    // An unmatched base is not counted as a fault here; the ports that do exist are listed so that
    // the user can pick one, and PortAdvice for a refused base refers back to this list.
    if (device.empty())
      r.Line("  The kernel's parallel ports: " + KnownPorts() + " (" + ParportProcRoot() + ").");
  }
  // Without a device name there is nothing to look the modes up by, so they are left out.
  if (!device.empty()) ReportModes(r, device);
}

// What to do about a port the platform refused, by the kind of refusal.
std::string PortAdvice(PortError::Kind kind, const PortChoice& choice) {
  using Kind = PortError::Kind;
  // Each case returns its own advice; Other leaves the switch and gets the general sentence at the
  // end.
  switch (kind) {
    case Kind::InUse:
      return "another program holds the port: close it (a second Quelmix, a printer queue: sudo systemctl stop "
             "cups), unload the printer driver (sudo rmmod lp), then try again.";
    case Kind::Exclusive:
      return "another program or driver holds the port exclusively, so no one else may claim it: end that program "
             "(or unload that driver: sudo rmmod lp), then run diagnose again.";
    case Kind::NoPermission:
      // At a base the kernel gives no parallel port, only direct port I/O was possible.
      if (choice.kind == PortChoice::Kind::Base && FindParportDevice(choice.base).empty())
        return "choose the base address of a port the kernel knows (see above), or load parport_pc (sudo modprobe "
               "parport_pc ppdev) so that ppdev can be used; direct port I/O needs root.";
      return "join group lp: sudo adduser $USER lp, then log out and in again (or run newgrp lp).";
    case Kind::Lockdown:
      return "the kernel is locked down (Secure Boot): direct port I/O is refused even to root. Use ppdev: sudo "
             "modprobe parport_pc ppdev, join group lp (sudo adduser $USER lp), and choose the port's /dev/parportN "
             "or its base address.";
    case Kind::NoDevice:
      return "sudo modprobe parport_pc ppdev, and check that the port is enabled in the firmware setup.";
    case Kind::NoEpp:
      return "set the parallel port to EPP or ECP+EPP in the firmware setup (BIOS); a plug-in card whose ECR does "
             "not take EPP mode cannot drive the programmer: use a port that offers EPP.";
    // The refusal text printed just before names the device, so the advice can refer to it and add
    // only the ports that would fit.
    case Kind::NotParallelPort:
      return "that address belongs to the device named above, not to a parallel port: choose the port's base "
             "address (the kernel's parallel ports: " + KnownPorts() + ").";
    case Kind::Other:
      break;
  }
  return "see the reason; run diagnose again after fixing it.";
}

// What the status register's EPP time-out bit and the port's count of time-outs say, on a real
// port only (the simulator has neither).
void ReportTimeOuts(Report& r, CartLink& link, Port& port, bool found) {
  // Must run after ReportProbe, since the register is described as it stands after the probe and
  // the count should cover the probe's cycles.
  if (!port.RealTime()) return;
  const std::uint8_t status = link.PortIn(std::uint16_t(link.StatusPort));
  const std::uint64_t timeOuts = port.TakeTimeOuts();
  const std::string count = timeOuts == 1 ? "1 cycle" : std::to_string(timeOuts) + " cycles";
  const std::string latch = "status register " + Hex2(status) + " after the probe, EPP time-out bit (bit 0) ";
  // Bit 0 decides first, whatever the count: a status of 0x79 has it set and 0x78 has it clear. A
  // bit still set is a fault even when no programmer was found.
  if (status & 0x01) {
    r.Fault("EPP time-outs: " + count + " timed out, and the " + latch +
                "still set: the port has not cleared it, so the cycles after it may fail too.",
            "switch the programmer on and check the cable; set the port to EPP or ECP+EPP in the firmware setup "
            "(an SPP or ECP-only port never answers EPP cycles).");
  } else if (timeOuts > 0) {
    const std::string text = "EPP time-outs: " + count + " timed out (nothing answered their handshake; each was "
                             "cleared, " + latch + "clear).";
    // Time-outs with a programmer present mean it answered some cycles and missed others, which is
    // a fault of its own. With none found, unanswered cycles are to be expected, so they are only
    // noted.
    if (found)
      r.Fault(text, "the programmer answers only at times: check that the cable sits firmly at both ends, keep it "
                    "short (under 2 m), and set EPP 1.9 in the firmware setup.");
    else
      r.Line(text);
  } else {
    r.Line("EPP time-outs: none (" + latch + "clear): every cycle was answered.");
  }
}

// The programmer's registers read back, each data line both ways.
void ReportProbe(Report& r, CartLink& link, bool found) {
  // The readings pass through three steps: ProbeDataLines talks to the hardware, JudgeDataLines
  // sums up each line, and JudgeProbe combines that with whether the programmer was found. Empty
  // advice marks a finding that is no fault.
  const ProbeFinding finding = JudgeProbe(JudgeDataLines(ProbeDataLines(link)), found);
  if (finding.advice.empty())
    r.Line(finding.text);
  else
    r.Fault(finding.text, finding.advice);
}

// Walking ones and zeros (then a mixed fill) through the first SRAM page of bank 0, which a
// snapshot keeps and which is put back afterwards.
void ReportDataLines(Report& r, CartOps& ops, CartLink& link) {
  const QString dir = AppPaths::DataFile("snapshots");
  QDir().mkpath(dir);
  const QString snapshot = SramSnapshot::NewPath(dir);
  // The bank is saved before the first write. When that fails the function returns with the SRAM
  // untouched, because the test overwrites a page that may hold a saved game.
  if (!ops.SaveSramBank(snapshot, 0)) {
    r.Fault("Data lines: not tested, the SRAM could not be kept first (" + snapshot.toStdString() + ").",
            "free some space in the data folder and try again.");
    return;
  }
  // Runs only after the new snapshot was written, so a failed save leaves the older ones alone.
  SramSnapshot::Prune(dir);
  // The page the test writes over, as it was read. With a faulty data line this copy is wrong
  // in that line too, so only this page is written back: the rest of the bank is not touched.
  std::array<std::uint8_t, 256> original{};
  QFile copy(snapshot);
  // A copy shorter than 256 bytes is refused like one that will not open, since the missing bytes
  // could not be put back. Nothing has been written to the card at this point.
  if (!copy.open(QIODevice::ReadOnly) ||
      copy.read(reinterpret_cast<char*>(original.data()), qint64(original.size())) != qint64(original.size())) {
    r.Fault("Data lines: not tested, the SRAM copy " + snapshot.toStdString() + " cannot be read back.",
            "check the data folder and try again.");
    return;
  }
  // The factor 37 is odd, so the 256 fill values are all different modulo 256; index 16, for
  // example, gives 603, which is stored as 91. A page filled with one value could hide a fault
  // that depends on the data.
  for (int i = 0; i < 256; ++i) link.Buffer[i] = std::uint8_t(i * 37 + 11);
  // The first 16 bytes of the fill are replaced: for bit 3, index 3 gets 0x08 and index 11 gets
  // 0xF7. Each line is thus driven alone to one and alone to zero.
  for (int bit = 0; bit < 8; ++bit) {
    link.Buffer[bit] = std::uint8_t(1u << bit);
    link.Buffer[8 + bit] = std::uint8_t(~(1u << bit));
  }
  // SRAM is enabled and bank 0 selected before the page is touched, the same bank the snapshot was
  // taken from.
  link.EnableSram();
  link.SetSecondaryBank(0);
  link.WriteSramPage(0, 0);
  // Reads back into the second 256 bytes of the buffer, so the written pattern survives in the
  // first half for the comparison.
  link.ReadSramPage(0, 256);
  // Three masks gather evidence over the whole page: lost marks lines that differed at least once,
  // everOne lines that read 1 at least once, and everZero lines that read 0 at least once. If D3
  // sticks at 1, writing 0x01 reads 0x09, which sets bit 3 in lost, while bit 3 of everZero stays
  // clear.
  std::uint8_t lost = 0, everOne = 0, everZero = 0;  // per data line
  for (int i = 0; i < 256; ++i) {
    const std::uint8_t read = link.Buffer[256 + i];
    lost |= std::uint8_t(link.Buffer[i] ^ read);
    everOne |= read;
    everZero |= std::uint8_t(~read);
  }
  // The saved bytes go back before the result is judged, so the messages below can say so in
  // either case. Bank 0 is still selected and the SRAM still enabled, which is why this has to
  // come before CloseLink.
  std::copy(original.begin(), original.end(), link.Buffer.begin());
  link.WriteSramPage(0, 0);
  link.CloseLink();
  const std::string restored = "The first 256 bytes of SRAM bank 0 were put back; the whole bank was kept first in " +
                               snapshot.toStdString() + ".";
  // The pattern drives each line both high and low, so a line stuck at either level is certain to
  // show up in lost.
  if (!lost) {
    r.Line("Data lines: D0-D7 carry ones and zeros through the SRAM. " + restored);
    return;
  }
  std::string lines;
  for (int bit = 0; bit < 8; ++bit) {
    const std::uint8_t mask = std::uint8_t(1u << bit);
    if (!(lost & mask)) continue;
    // A line that never read 0 is stuck high and one that never read 1 is stuck low. A line that
    // showed both levels yet differed somewhere does not follow, as when it copies a neighbouring
    // line.
    const char* how = !(everZero & mask) ? "always reads 1" : !(everOne & mask) ? "always reads 0" : "does not follow";
    lines += (lines.empty() ? "" : ", ") + std::string("D") + std::to_string(bit) + " " + how;
  }
  r.Fault("Data lines: " + lines + ". " + restored,
          "clean the card's edge connector and the programmer's slot, reseat the card, and look for a bent pin; "
          "when the programmer's own registers read back well (above), the fault is between it and the card.");
}

// The virtual card as its folder holds it, read from a copy made under the card's lock (a
// replacement another program left half done is finished in the copy, not in the folder): the
// diagnosis runs on it in memory. Nothing when the folder holds no card; the reason in *error
// when it cannot be read.
std::optional<sim::CardImage> CopyOfCard(const QString& cardDir, std::string* error) {
  // A missing folder is no error: nothing is returned and *error stays empty, and Diagnose then
  // goes on without a card. Callers must test *error to tell this from a card that could not be
  // read.
  if (cardDir.isEmpty() || !QFileInfo(cardDir).isDir()) return std::nullopt;
  // The lock object lives until the function returns, so it covers the copying and the reading.
  // Another program that respects the lock cannot change the files halfway through.
  LockFile lock(QDir(cardDir).filePath("card.lock"));
  const LockFile::Result locked = lock.TryLock(CartPorts::kCardWaitMs);
  if (locked == LockFile::Result::Held) {
    *error = "The virtual card in " + cardDir.toStdString() +
             " is in use by another program. Try again when its operation has ended.";
    return std::nullopt;
  }
  // Qt removes this folder when the object goes out of scope, so the card has to be read into
  // memory before the function returns.
  QTemporaryDir copy;
  // Once false it stays false: after a failed copy the remaining files are skipped, and an
  // incomplete card is never read. The lock file itself is left out of the copy.
  bool copied = copy.isValid();
  const QStringList names = QDir(cardDir).entryList(QDir::Files | QDir::Hidden);
  for (const QString& name : names)
    if (copied && !name.startsWith("card.lock")) copied = QFile::copy(QDir(cardDir).filePath(name), copy.filePath(name));
  if (!copied) {
    *error = "The virtual card in " + cardDir.toStdString() + " could not be copied to look at it.";
    return std::nullopt;
  }
  try {
    return sim::ReadCardImage(QFile::encodeName(copy.path()).toStdString());
  } catch (const sim::SimCardError& e) {
    *error = "The virtual card cannot be used: " + std::string(e.what());
    return std::nullopt;
  }
}

// Checks the arguments, settles the port, describes where it is, then opens it and tests it
// through the same CartPorts, CartLink and CartOps classes that cartridge commands use. It returns
// 0 without faults, 1 with at least one, and 2 for wrong usage.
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
      ctx.err("quelmix: " + (a == "--sim-fault" ? std::string("--sim-fault needs a value") : "unknown argument " + a) +
              "\nUsage: quelmix diagnose [--data-lines] [--sim-fault no-programmer|no-chip|stuck-bit]\n");
      return 2;
    }
  }
  PortChoice choice = PortChoiceFrom(ctx);
  const bool simulated = choice.kind == PortChoice::Kind::Simulator;
  // Can be checked only now, because the port may come from the stored settings rather than from
  // --port.
  if (!simFault.empty() && !simulated) {
    ctx.err("quelmix: --sim-fault is for the simulated programmer (--port sim)\n");
    return 2;
  }

  Report r(ctx);
  std::optional<sim::CardImage> card;
  if (simulated) {
    const QString cardDir = choice.cardDir;
    std::string error;
    // With no-chip the stored card plays no part, so its folder is not opened and a card in use
    // elsewhere does not stop the run.
    if (simFault != "no-chip") card = CopyOfCard(cardDir, &error);
    r.Line("Port: the simulated programmer (virtual card in " + QDir::toNativeSeparators(cardDir).toStdString() +
           ", looked at in a copy: diagnose changes nothing on it); ppdev and the port modes are not used.");
    if (!error.empty()) {
      r.Fault(error, "see the reason; to start with a new card, move the folder " +
                         QDir::toNativeSeparators(cardDir).toStdString() + " away.");
      r.Line("Diagnosis: " + std::to_string(r.Faults()) + " problem(s) found; the programmer was not tried.");
      return 1;
    }
    // The chip on the stored card wins over --chip, so the difference is mentioned but not counted
    // as a fault.
    if (card && choice.chip && card->chip != *choice.chip)
      r.Line("The virtual card holds a " + std::string(sim::ChipWord(card->chip)) + " chip, not the " +
             sim::ChipWord(*choice.chip) + " asked for; diagnose looks at it as it is.");
    // The simulator runs on the copy in memory; no card folder is opened, locked or written.
    choice.cardDir.clear();
    // With no snapshot folder in the choice and the card folder cleared above, the simulator is
    // left with only what is inserted in memory below.
    choice.snapshotDir.clear();
    // Picks the chip in this order: none for the no-chip fault, else the one on the copied card,
    // else whatever the options asked for. It must agree with the card inserted below.
    choice.chip = simFault == "no-chip" ? std::optional(sim::ChipModel::None)
                  : card ? std::optional(card->chip)
                         : choice.chip;
  } else {
    ReportWhere(r, choice);
  }

  // The order of these objects matters: the host refers to ports, the link to the host, and ops to
  // the link. Destruction runs in reverse, so each is gone before the one it depends on.
  CartPorts ports(choice);
  QuietHost host(ports);
  CartLink link(nullptr, &host);
  CartOps ops(link);
  ops.SetPortSource([&ports] { return ports.Open(); });
  try {
    if (simulated) {
      // The card and the faults go in before CheckCard, so that the first access already meets
      // them.
      if (card) ports.Simulator().InsertCard(*card);
      sim::SimFaults faults;
      faults.noProgrammer = simFault == "no-programmer";
      // 0x08 has only bit 3 set, the line that ReportDataLines calls D3.
      if (simFault == "stuck-bit") faults.stuckDataLines = 0x08;
      ports.Simulator().SetFaults(faults);
    }
    const bool found = ops.CheckCard();
    const std::string refused = ops.TakePortFailure();
    // A refusal that leaves the link without a port means there is nothing to probe, so the report
    // ends here with advice for that kind of refusal.
    if (!refused.empty() && !link.CurrentPort()) {
      r.Fault("Port: " + refused, PortAdvice(ops.PortFailureKind(), choice));
      r.Line("Diagnosis: " + std::to_string(r.Faults()) + " problem(s) found; the programmer was not tried.");
      return 1;
    }
    // Here a port is present but a failure was recorded; throwing hands it to the PortError
    // handler below, which adds the advice for its kind.
    if (!refused.empty()) throw PortError(refused, ops.PortFailureKind());
    Port& port = *link.CurrentPort();
    if (!simulated) {
      const std::string name = port.Describe();
      r.Line("Port: " + (name.empty() ? std::string("the parallel port") : name) +
             " answers (the back end the cartridge operations use).");
    }
    ReportProbe(r, link, found);
    ReportTimeOuts(r, link, port, found);
    // Chip and SRAM tests need a programmer that answers. Without one, the probe and time-out
    // lines above are the whole finding.
    if (found) {
      if (link.ChipKind == 0)
        r.Line("Flash chip: ID 0xDA 0x46, 4Mb (512 KB), " + std::to_string(link.SramBankCount) + " SRAM banks.");
      else if (link.ChipKind == 1)
        r.Line("Flash chip: ID 0xC2 0xF1, 16Mb (2 MB), " + std::to_string(link.SramBankCount) + " SRAM banks.");
      else
        r.Fault("Flash chip: no known chip answered the ID command.",
                "reseat the Doctor GB Card and clean its connector; only the 4Mb (0xDA 0x46) and 16Mb (0xC2 0xF1) "
                "cards can be flashed." + std::string(dataLines ? "" : " Run diagnose --data-lines to test the data lines."));
      // Also runs when no known chip answered, since a bad data line can be the very reason the
      // chip ID was not recognised.
      if (dataLines) ReportDataLines(r, ops, link);
    }
    // Stays inside the try so that an error raised while flushing is reported as a fault instead
    // of ending the program.
    link.FlushPort();
  } catch (const PortError& e) {
    // Caught ahead of the general handler because only PortError carries the kind that selects the
    // advice. Faults counted before the exception are kept.
    r.Fault(std::string("The port failed: ") + e.what(), PortAdvice(e.kind(), choice));
  } catch (const std::exception& e) {
    r.Fault(std::string("The port failed: ") + e.what(), "see the reason; run diagnose again after fixing it.");
  }
  // The port is let go; on the simulator the copy of the card goes with it.
  const std::string traceError = ports.KeepCard(false);
  // Reached after a completed run and after a caught exception alike, so a trace that could not be
  // written is still reported and turns the exit status into 1.
  if (!traceError.empty()) r.Fault(traceError, "free some space for the trace file, or leave --trace out.");
  r.Line(r.Faults() == 0 ? "Diagnosis: everything answered as it should."
                         : "Diagnosis: " + std::to_string(r.Faults()) + " problem(s) found.");
  return r.Faults() == 0 ? 0 : 1;
}

}  // namespace

// The one-word name makes Parse hand everything after diagnose to the command as its arguments.
// Options added to Diagnose must also be entered in the synopsis and help text here, which
// HelpText and ManPage print.
void RegisterDiagnoseCommand() {
  RegisterCommand({"diagnose", "diagnose [--data-lines] [--sim-fault FAULT]",
                   "Check the port, the cable, the programmer and the card step by step and say what to do about each "
                   "fault; --data-lines also tests the data lines through the SRAM (kept and put back); on the "
                   "simulator, FAULT no-programmer, no-chip or stuck-bit shows a fault (on a copy of the virtual "
                   "card: the card itself is never changed).",
                   "quelmix --port /dev/parport0 diagnose --data-lines", Diagnose});
}

}  // namespace quelmix::cli
