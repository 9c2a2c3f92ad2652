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

#include "core/cart/CartOps.h"
#include "core/cart/CartPorts.h"
#include "core/cart/SramSnapshot.h"
#include "link/CartLink.h"
#include "link/HexText.h"
#include "link/port/PortFactory.h"
#include "link/sim/SimCardFiles.h"
#include "core/cli/CliCartSession.h"
#include "core/cli/CliRegistry.h"
#include "core/cli/DiagnoseProbe.h"
#include "core/common/AppPaths.h"
#include "core/common/LockFile.h"

namespace quelmix::cli {

namespace {

// The link's host for the diagnosis: messages are kept, not printed, so that the report says
// them in its own words.
class QuietHost : public LinkHost {
public:
  // Only a reference is kept, so the CartPorts must outlive the host.
  explicit QuietHost(CartPorts& ports) : ports_(ports) {}
  void statusMessage(MessageColour, const std::string& text) override { messages.push_back(text); }
  void setLabel(Label label, const std::string& caption) override { labels[label] = caption; }
  void setProgressMax(int) override {}
  void setProgressPos(int) override {}
  void setAction(const std::string&, std::optional<std::uint32_t>) override {}
  void pump() override { ports_.pumpTurn(); }
  std::uint16_t portBase() override { return ports_.choice().base; }
  bool directIoFirst() override { return false; }

  std::vector<std::string> messages;
  std::map<Label, std::string> labels;

private:
  CartPorts& ports_;
};

// Prints each finding at once and counts the faults. The count decides both the closing line and
// the exit status of diagnose.
class Report {
public:
  explicit Report(CliContext& ctx) : ctx_(ctx) {}
  void line(const std::string& text) { ctx_.out(text + "\n"); }
  // For findings that should make the command fail. An observation that needs no action goes
  // through line() and leaves the count alone.
  void fault(const std::string& text, const std::string& advice) {
    line(text);
    line("  What to do: " + advice);
    ++faults_;
  }
  int faults() const { return faults_; }

private:
  CliContext& ctx_;
  int faults_ = 0;
};

// Only the low byte is shown: 0x1DA would appear as DA.
std::string hex2(unsigned value) { return hexText(value & 0xFF, 2, HexCase::Upper); }

// "ID 0xDA 0x46, 4Mb (512 KB)"
std::string chipText(const FlashChip& chip) {
  // Whole megabytes are shown as MB, anything else as KB: 524288 bytes are 512 KB, 2097152 bytes
  // are 2048 KB and so 2 MB.
  const std::uint32_t kb = chip.bytes / 1024;
  const std::string capacity = kb % 1024 == 0 ? std::to_string(kb / 1024) + " MB" : std::to_string(kb) + " KB";
  return "ID " + hex2(chip.maker) + " " + hex2(chip.device) + ", " + chip.sizeName + " (" + capacity + ")";
}

// "the 4Mb (0xDA 0x46) and 16Mb (0xC2 0xF1)"
std::string knownChips() {
  std::string text = "the ";
  // Commas between the names and "and" before the last: two chips read "A and B", three "A, B and
  // C".
  for (int c = 0; c < kFlashChipCount; ++c) {
    const FlashChip& chip = *kFlashChips[c];
    if (c > 0) text += c == kFlashChipCount - 1 ? " and " : ", ";
    text += std::string(chip.sizeName) + " (" + hex2(chip.maker) + " " + hex2(chip.device) + ")";
  }
  return text;
}

// Gives "none" for an empty list, so that the sentences it is put into still read whole.
std::string knownPorts() {
  std::string text;
  for (const ParportInfo& port : listParports())
    text += (text.empty() ? "" : ", ") + port.device + " at " + hexText(port.base);
  return text.empty() ? "none" : text;
}

// The modes the kernel gives for a device; false when the port cannot do EPP.
bool reportModes(Report& r, const std::string& device) {
  const ParportModes modes = modesOfDevice(device);
  // A port missing from the kernel's list may still have EPP, so this is a plain line and not a
  // fault.
  if (!modes.known) {
    r.line("Port modes: unknown (the kernel lists no port named " + std::filesystem::path(device).filename().string() +
           " in " + parportProcRoot() + ").");
    return true;
  }
  if (modes.hasEpp()) {
    r.line("Port modes: " + modes.modes + " (EPP available).");
    return true;
  }
  r.fault("Port modes: " + (modes.modes.empty() ? std::string("none listed") : modes.modes) + ": no EPP.",
          "set the parallel port to EPP (or ECP+EPP) in the firmware setup; the programmer needs EPP cycles.");
  return false;
}

// Where the chosen port is, as the kernel lists it, and the modes it gives the port.
void reportWhere(Report& r, const PortChoice& choice) {
  // Starts from what the user named and looks up the other half: the base for a device, the device
  // for a base.
  std::string device = choice.device;
  if (choice.kind == PortChoice::Kind::Device) {
    std::string base = "unknown (not in the kernel's port list)";
    // Only the file names are compared, so the folder part of either path does not matter.
    for (const ParportInfo& port : listParports())
      if (std::filesystem::path(port.device).filename() == std::filesystem::path(device).filename())
        base = hexText(port.base);
    r.line("Device: " + device + ", base address " + base + ".");
  } else {
    // Empty when no device has this base. The known ports are then listed, which portAdvice later
    // refers to with "see above", and the modes are skipped because they are looked up by device.
    device = findParportDevice(choice.base);
    r.line("Base address: " + hexText(choice.base) +
           "; ppdev device: " + (device.empty() ? "none has this base" : device) + ".");
    if (device.empty()) r.line("  The kernel's parallel ports: " + knownPorts() + " (" + parportProcRoot() + ").");
  }
  if (!device.empty()) reportModes(r, device);
}

// What to do about a port the platform refused, by the kind of refusal.
std::string portAdvice(PortError::Kind kind, const PortChoice& choice) {
  using Kind = PortError::Kind;
  // There is no default branch, so a compiler that checks enum switches can point out a new kind;
  // until it is added here, it gets the general advice at the end, as Other does.
  switch (kind) {
    case Kind::InUse:
      return "another program holds the port: close it (a second Quelmix, a printer queue: sudo systemctl stop "
             "cups), unload the printer driver (sudo rmmod lp), then try again.";
    case Kind::Exclusive:
      return "another program or driver holds the port exclusively, so no one else may claim it: end that program "
             "(or unload that driver: sudo rmmod lp), then run diagnose again.";
    case Kind::NoPermission:
      // At a base the kernel gives no parallel port, only direct port I/O was possible.
      if (choice.kind == PortChoice::Kind::Base && findParportDevice(choice.base).empty())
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
    case Kind::NotParallelPort:
      // "Named above" refers to the error's own text, which the caller prints as the fault just
      // before this advice.
      return "that address belongs to the device named above, not to a parallel port: choose the port's base "
             "address (the kernel's parallel ports: " +
             knownPorts() + ").";
    case Kind::Other:
      break;
  }
  return "see the reason; run diagnose again after fixing it.";
}

// What the status register's EPP time-out bit and the port's count of time-outs say, on a real
// port only (the simulator has neither).
void reportTimeOuts(Report& r, CartLink& link, Port& port, bool found) {
  if (!port.realTime()) return;
  // Read after the probe, so the bit tells how the probe's cycles left the port.
  const std::uint8_t status = link.portIn(std::uint16_t(link.statusPort));
  const std::uint64_t timeOuts = port.takeTimeOuts();
  const std::string count = timeOuts == 1 ? "1 cycle" : std::to_string(timeOuts) + " cycles";
  // An unfinished sentence: each branch below adds "still set" or "clear" to it.
  const std::string latch = "status register " + hex2(status) + " after the probe, EPP time-out bit (bit 0) ";
  // A bit that is still set is a fault whatever the count says. Time-outs with the bit clear are a
  // fault only when the programmer was found, because without one unanswered cycles are to be
  // expected and reportProbe has already given its finding.
  if (status & 0x01) {
    r.fault("EPP time-outs: " + count + " timed out, and the " + latch +
                "still set: the port has not cleared it, so the cycles after it may fail too.",
            "switch the programmer on and check the cable; set the port to EPP or ECP+EPP in the firmware setup "
            "(an SPP or ECP-only port never answers EPP cycles).");
  } else if (timeOuts > 0) {
    const std::string text = "EPP time-outs: " + count +
                             " timed out (nothing answered their handshake; each was "
                             "cleared, " +
                             latch + "clear).";
    if (found)
      r.fault(text,
              "the programmer answers only at times: check that the cable sits firmly at both ends, keep it "
              "short (under 2 m), and set EPP 1.9 in the firmware setup.");
    else
      r.line(text);
  } else {
    r.line("EPP time-outs: none (" + latch + "clear): every cycle was answered.");
  }
}

// The programmer's registers read back, each data line both ways.
void reportProbe(Report& r, CartLink& link, bool found) {
  // Whether the programmer was found is weighed together with the data lines. An empty advice
  // marks a finding that calls for no action, so it is not counted as a fault.
  const ProbeFinding finding = judgeProbe(judgeDataLines(probeDataLines(link)), found);
  if (finding.advice.empty())
    r.line(finding.text);
  else
    r.fault(finding.text, finding.advice);
}

// Walking ones and zeros (then a mixed fill) through the first SRAM page of bank 0, which a
// snapshot keeps and which is put back afterwards.
void reportDataLines(Report& r, CartOps& ops, CartLink& link) {
  // The order protects the player's save: keep the bank in a file, read the first page back from
  // that file, and only then write the pattern. Each failure before that point returns with the
  // SRAM unwritten.
  const QString dir = AppPaths::dataFile("snapshots");
  QDir().mkpath(dir);
  const QString snapshot = SramSnapshot::newPath(dir);
  if (!ops.saveSramBank(snapshot, 0)) {
    r.fault("Data lines: not tested, the SRAM could not be kept first (" + snapshot.toStdString() + ").",
            "free some space in the data folder and try again.");
    return;
  }
  SramSnapshot::prune(dir);
  // The page the test writes over, as it was read. With a faulty data line this copy is wrong
  // in that line too, so only this page is written back: the rest of the bank is not touched.
  std::array<std::uint8_t, 256> original{};
  QFile copy(snapshot);
  // A short read counts as a failure too: all 256 bytes must be in hand before the page is
  // overwritten, or part of it could not be put back.
  if (!copy.open(QIODevice::ReadOnly) ||
      copy.read(reinterpret_cast<char*>(original.data()), qint64(original.size())) != qint64(original.size())) {
    r.fault("Data lines: not tested, the SRAM copy " + snapshot.toStdString() + " cannot be read back.",
            "check the data folder and try again.");
    return;
  }
  // As 37 is odd, i * 37 + 11 modulo 256 takes each byte value once over the page; i = 16 gives
  // 603, which is 91. The loop after it replaces the first 16 bytes by the walking patterns: 0x01
  // to 0x80 in bytes 0 to 7, then 0xFE to 0x7F in bytes 8 to 15.
  for (int i = 0; i < 256; ++i) link.buffer[i] = std::uint8_t(i * 37 + 11);
  for (int bit = 0; bit < 8; ++bit) {
    link.buffer[bit] = std::uint8_t(1u << bit);
    link.buffer[8 + bit] = std::uint8_t(~(1u << bit));
  }
  link.enableSram();
  link.setSecondaryBank(0);
  // The pattern stays in the first 256 bytes of the buffer and the page is read back behind it, at
  // 256, so that the two can be compared.
  link.writeSramPage(0, 0);
  link.readSramPage(0, 256);
  // One bit for each line: lost when any byte came back different in it, everOne and everZero when
  // it was read as 1 or as 0 at least once. With D3 held at 1, bit 0x08 is set in lost and everOne
  // and stays clear in everZero.
  std::uint8_t lost = 0, everOne = 0, everZero = 0;  // per data line
  for (int i = 0; i < 256; ++i) {
    const std::uint8_t read = link.buffer[256 + i];
    lost |= std::uint8_t(link.buffer[i] ^ read);
    everOne |= read;
    everZero |= std::uint8_t(~read);
  }
  // Only now may the pattern be overwritten, since the comparison needed it. The page is put back
  // before the result is judged, so this happens whether or not a line failed.
  std::copy(original.begin(), original.end(), link.buffer.begin());
  link.writeSramPage(0, 0);
  link.closeLink();
  const std::string restored = "The first 256 bytes of SRAM bank 0 were put back; the whole bank was kept first in " +
                               snapshot.toStdString() + ".";
  if (!lost) {
    r.line("Data lines: D0-D7 carry ones and zeros through the SRAM. " + restored);
    return;
  }
  std::string lines;
  for (int bit = 0; bit < 8; ++bit) {
    const std::uint8_t mask = std::uint8_t(1u << bit);
    if (!(lost & mask)) continue;
    // A line that was never read as 0 is stuck at 1, and one never read as 1 is stuck at 0. One
    // that showed both values but was wrong at least once "does not follow", as when it takes its
    // value from another line.
    const char* how = !(everZero & mask) ? "always reads 1" : !(everOne & mask) ? "always reads 0" : "does not follow";
    lines += (lines.empty() ? "" : ", ") + std::string("D") + std::to_string(bit) + " " + how;
  }
  r.fault("Data lines: " + lines + ". " + restored,
          "clean the card's edge connector and the programmer's slot, reseat the card, and look for a bent pin; "
          "when the programmer's own registers read back well (above), the fault is between it and the card.");
}

// The virtual card as its folder holds it, read from a copy made under the card's lock (a
// replacement another program left half done is finished in the copy, not in the folder): the
// diagnosis runs on it in memory. Nothing when the folder holds no card; the reason in *error
// when it cannot be read.
std::optional<sim::CardImage> copyOfCard(const QString& cardDir, std::string* error) {
  // A missing folder is no error: *error stays untouched, and that is how the caller tells "no
  // card" from "card not readable".
  if (cardDir.isEmpty() || !QFileInfo(cardDir).isDir()) return std::nullopt;
  // The lock is a local of the whole function, so it spans both the copying and the reading.
  LockFile lock(QDir(cardDir).filePath("card.lock"));
  const LockFile::Result locked = lock.tryLock(CartPorts::kCardWaitMs);
  // Only Held ends the attempt, after a wait of up to kCardWaitMs; with any other result the copy
  // goes ahead.
  if (locked == LockFile::Result::Held) {
    *error = "The virtual card in " + cardDir.toStdString() +
             " is in use by another program. Try again when its operation has ended.";
    return std::nullopt;
  }
  // The temporary folder is deleted when the function returns. The image is read into memory
  // before that and does not need the files afterwards.
  QTemporaryDir copy;
  bool copied = copy.isValid();
  // Hidden files are copied too, folders are not. Names that begin with card.lock are left out
  // because they belong to the locking and not to the card. After the first failed copy no further
  // file is tried.
  const QStringList names = QDir(cardDir).entryList(QDir::Files | QDir::Hidden);
  for (const QString& name : names)
    if (copied && !name.startsWith("card.lock"))
      copied = QFile::copy(QDir(cardDir).filePath(name), copy.filePath(name));
  if (!copied) {
    *error = "The virtual card in " + cardDir.toStdString() + " could not be copied to look at it.";
    return std::nullopt;
  }
  try {
    // encodeName turns the path into the bytes the file system uses, so a folder name with letters
    // outside ASCII still works.
    return sim::readCardImage(QFile::encodeName(copy.path()).toStdString());
  } catch (const sim::SimCardError& e) {
    *error = "The virtual card cannot be used: " + std::string(e.what());
    return std::nullopt;
  }
}

// Returns 0 when no fault was found, 1 when there was at least one and 2 for a usage error. Usage
// errors are found before any port is opened.
int diagnose(CliContext& ctx) {
  bool dataLines = false;
  std::string simFault;
  for (std::size_t i = 0; i < ctx.args.size(); ++i) {
    const std::string& a = ctx.args[i];
    if (a == "--data-lines") {
      dataLines = true;
    } else if (a == "--sim-fault" && i + 1 < ctx.args.size()) {
      // Takes the next argument as the value and steps over it, so the loop does not see it as an
      // argument of its own.
      simFault = ctx.args[++i];
      if (simFault != "no-programmer" && simFault != "no-chip" && simFault != "stuck-bit") {
        ctx.err("quelmix: unknown simulator fault " + simFault + " (no-programmer, no-chip or stuck-bit)\n");
        return 2;
      }
    } else {
      // A --sim-fault at the very end also lands here, since the branch above requires a value
      // after it; the text tells the two cases apart.
      ctx.err("quelmix: " + (a == "--sim-fault" ? std::string("--sim-fault needs a value") : "unknown argument " + a) +
              "\nUsage: quelmix diagnose [--data-lines] [--sim-fault no-programmer|no-chip|stuck-bit]\n");
      return 2;
    }
  }
  PortChoice choice = portChoiceFrom(ctx);
  const bool simulated = choice.kind == PortChoice::Kind::Simulator;
  // A simulated fault would have no effect on a real port, so the combination is refused and not
  // silently ignored.
  if (!simFault.empty() && !simulated) {
    ctx.err("quelmix: --sim-fault is for the simulated programmer (--port sim)\n");
    return 2;
  }

  Report r(ctx);
  // Stays empty on a real port, with no-chip, and when the folder holds no card.
  std::optional<sim::CardImage> card;
  if (simulated) {
    const QString cardDir = choice.cardDir;
    std::string error;
    // With no-chip the folder is not read at all, so a card that is in use or damaged does not get
    // in the way.
    if (simFault != "no-chip") card = copyOfCard(cardDir, &error);
    r.line("Port: the simulated programmer (virtual card in " + QDir::toNativeSeparators(cardDir).toStdString() +
           ", looked at in a copy: diagnose changes nothing on it); ppdev and the port modes are not used.");
    // An unreadable card ends the run here, before the simulator is set up; going on would
    // diagnose an empty simulator instead of the user's card.
    if (!error.empty()) {
      r.fault(error, "see the reason; to start with a new card, move the folder " +
                         QDir::toNativeSeparators(cardDir).toStdString() + " away.");
      r.line("Diagnosis: " + std::to_string(r.faults()) + " problem(s) found; the programmer was not tried.");
      return 1;
    }
    if (card && choice.chip && card->chip != *choice.chip)
      r.line("The virtual card holds a " + std::string(sim::chipWord(card->chip)) + " chip, not the " +
             sim::chipWord(*choice.chip) + " asked for; diagnose looks at it as it is.");
    // The simulator runs on the copy in memory; no card folder is opened, locked or written.
    choice.cardDir.clear();
    choice.snapshotDir.clear();
    // The chip on the card wins over the one asked for: if --chip names another, the line above
    // has said so and the card's own is used. The chip asked for counts only when there is no card
    // to look at.
    choice.chip = simFault == "no-chip" ? std::optional(sim::ChipModel::None)
                  : card                ? std::optional(card->chip)
                                        : choice.chip;
  } else {
    reportWhere(r, choice);
  }

  // These objects refer to one another, each to one declared before it. Locals are destroyed in
  // reverse order, so keep this order.
  CartPorts ports(choice);
  QuietHost host(ports);
  CartLink link(nullptr, &host);
  CartOps ops(link);
  // Nothing is opened yet: the function is called when an operation needs the port, so a refusal
  // shows up in checkCard below.
  ops.setPortSource([&ports] { return ports.open(); });
  // Errors in here become faults in the report, so that the port is still let go and the closing
  // line is still printed.
  try {
    if (simulated) {
      // The card and the faults have to be in place before checkCard, the first step that talks to
      // the programmer.
      if (card) ports.simulator().insertCard(*card);
      sim::SimFaults faults;
      faults.noProgrammer = simFault == "no-programmer";
      // The mask has one bit for each data line: 0x08 is bit 3, D3.
      if (simFault == "stuck-bit") faults.stuckDataLines = 0x08;
      ports.simulator().setFaults(faults);
    }
    // This opens the port as well as looking for the programmer, so the failure text and
    // currentPort mean something only after it.
    const bool found = ops.checkCard();
    const std::string refused = ops.takePortFailure();
    // A failure without a port means that it could not be opened, so there is nothing to probe and
    // the diagnosis ends here.
    if (!refused.empty() && !link.currentPort()) {
      r.fault("Port: " + refused, portAdvice(ops.portFailureKind(), choice));
      r.line("Diagnosis: " + std::to_string(r.faults()) + " problem(s) found; the programmer was not tried.");
      return 1;
    }
    // With a port in place the failure came later, during the check. Throwing it passes the text
    // and the kind to the handler below, which picks the advice.
    if (!refused.empty()) throw PortError(refused, ops.portFailureKind());
    Port& port = *link.currentPort();
    if (!simulated) {
      const std::string name = port.describe();
      r.line("Port: " + (name.empty() ? std::string("the parallel port") : name) +
             " answers (the back end the cartridge operations use).");
    }
    // The probe comes first because the time-out report speaks of the state after it.
    reportProbe(r, link, found);
    reportTimeOuts(r, link, port, found);
    // The chip and the data lines are reached through the programmer, so without one these steps
    // would only add faults that follow from the first.
    if (found) {
      if (link.flashChip)
        r.line("Flash chip: " + chipText(*link.flashChip) + ", " + std::to_string(link.sramBankCount) + " SRAM banks.");
      else
        r.fault("Flash chip: no known chip answered the ID command.",
                "reseat the Doctor GB Card and clean its connector; only " + knownChips() + " cards can be flashed." +
                    std::string(dataLines ? "" : " Run diagnose --data-lines to test the data lines."));
      // Runs even when no chip was recognised, because a bad data line can itself garble the
      // chip's ID.
      if (dataLines) reportDataLines(r, ops, link);
    }
    // Done within the try block, so that a failure of what is still pending is reported as a fault
    // too.
    link.flushPort();
  } catch (const PortError& e) {
    // Has a handler of its own, ahead of the general one, because its kind selects the advice.
    r.fault(std::string("The port failed: ") + e.what(), portAdvice(e.kind(), choice));
  } catch (const std::exception& e) {
    r.fault(std::string("The port failed: ") + e.what(), "see the reason; run diagnose again after fixing it.");
  }
  // The port is let go; on the simulator the copy of the card goes with it.
  const std::string traceError = ports.keepCard(false);
  // Counted before the closing line is written, so a trace file that failed is part of the total
  // and of the exit status.
  if (!traceError.empty()) r.fault(traceError, "free some space for the trace file, or leave --trace out.");
  r.line(r.faults() == 0 ? "Diagnosis: everything answered as it should."
                         : "Diagnosis: " + std::to_string(r.faults()) + " problem(s) found.");
  return r.faults() == 0 ? 0 : 1;
}

}  // namespace

void registerDiagnoseCommand() {
  // The options at the end feed the shell completion as well. The fault names stand here in the
  // help and in the word list, and again in the check and the usage text in diagnose, so a new
  // fault has to be added in each place.
  registerCommand({"diagnose",
                   "diagnose [--data-lines] [--sim-fault FAULT]",
                   "Check the port, the cable, the programmer and the card step by step and say what to do about each "
                   "fault; --data-lines also tests the data lines through the SRAM (kept and put back); on the "
                   "simulator, FAULT no-programmer, no-chip or stuck-bit shows a fault (on a copy of the virtual "
                   "card: the card itself is never changed).",
                   "quelmix --port /dev/parport0 diagnose --data-lines",
                   diagnose,
                   {{"--data-lines"}, {"--sim-fault", ValueKind::Word, {"no-programmer", "no-chip", "stuck-bit"}}}});
}

}  // namespace quelmix::cli
