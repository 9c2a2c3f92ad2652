#include "core/cart/CartPorts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <exception>

#include "core/cart/SramSnapshot.h"
#include "link/RealTimeModel.h"
#include "link/port/PortFactory.h"
#include "link/port/TracePort.h"
#include "core/common/LockFile.h"
#include "core/common/QuelmixError.h"
#include "core/common/WholeFile.h"

namespace quelmix {

namespace {
std::string newCardHint(const QString& dir) {
  return " To start with a new card, move the folder " + dir.toStdString() + " away or delete it.";
}
}  // namespace

CartPorts::CartPorts(PortChoice choice) : choice_(std::move(choice)) {}
CartPorts::~CartPorts() = default;

void CartPorts::setChoice(const PortChoice& choice) {
  const bool newCard = choice.cardDir != choice_.cardDir || choice.chip != choice_.chip;
  if (newCard) {
    unlock();
    sim_.reset();
    inFolder_.reset();
  }
  choice_ = choice;
}

std::string CartPorts::cardPath() const { return QDir::toNativeSeparators(choice_.cardDir).toStdString(); }

void CartPorts::lockCard() {
  if (choice_.cardDir.isEmpty() || (lock_ && lock_->isLocked())) return;
  QDir().mkpath(choice_.cardDir);
  lock_ = std::make_unique<LockFile>(QDir(choice_.cardDir).filePath("card.lock"));
  // Held for one operation only, however long it takes.
  const LockFile::Result result = lock_->tryLock(kCardWaitMs);
  if (result == LockFile::Result::Locked) return;
  qint64 pid = 0;
  QString app;
  const bool known = lock_->holder(&pid, &app);
  const std::string why = lock_->errorString().toStdString();
  lock_.reset();
  if (result == LockFile::Result::Held)
    throw QuelmixError(
        "The virtual card in " + choice_.cardDir.toStdString() + " is in use by another program" +
        (known ? " (" + (app.isEmpty() ? std::string("process") : app.toStdString()) + " " + std::to_string(pid) + ")"
               : std::string()) +
        ". Try again when its operation has ended.");
  throw QuelmixError("Cannot lock the virtual card in " + choice_.cardDir.toStdString() + ": " + why + ".");
}

void CartPorts::unlock() {
  if (lock_) lock_->unlock();
  lock_.reset();
}

// The card as the folder holds it now, unless it is still the one this program last saw there.
void CartPorts::readCard() {
  std::optional<sim::CardImage> stored;
  if (!choice_.cardDir.isEmpty()) {
    try {
      stored = sim::readCardImage(cardPath());
    } catch (const sim::SimCardError& e) {
      // Not a missing programmer: the card's own files are wrong, and nothing is written over them.
      throw QuelmixError("The virtual card cannot be used: " + std::string(e.what()) + newCardHint(choice_.cardDir));
    }
  }
  if (!sim_) {
    sim::SimConfig config;
    config.base = choice_.base;
    config.chip = choice_.chip.value_or(sim::ChipModel::Flash16Mb);
    config.timing = sim::timingFromEnvironment();
    sim_ = std::make_unique<sim::SimProgrammer>(config);
    cardIsNew_ = true;
  } else if (stored == inFolder_) {
    return;
  } else if (!stored) {  // the card was taken out of the folder: a new one in its place
    sim_->setChip(choice_.chip.value_or(sim::ChipModel::Flash16Mb));
    cardIsNew_ = true;
  }
  if (stored) {
    sim_->insertCard(*stored);
    cardIsNew_ = false;
  }
  inFolder_ = std::move(stored);
}

// A card of another chip than the one asked for is put aside, never thrown away: its files go
// to a folder beside the card folder and its SRAM to a snapshot, both named in the notes.
void CartPorts::swapChip() {
  if (!choice_.chip || sim_->config().chip == *choice_.chip) return;
  const std::string oldChip = sim::chipWord(sim_->config().chip);
  if (inFolder_) {
    std::string snapshotNote;
    const QDateTime now = QDateTime::currentDateTime();
    if (!choice_.snapshotDir.isEmpty()) {
      QDir().mkpath(choice_.snapshotDir);
      const QString path = SramSnapshot::newPath(choice_.snapshotDir, now);
      const QByteArray sram(reinterpret_cast<const char*>(inFolder_->sram.data()), qsizetype(inFolder_->sram.size()));
      QString error;
      if (!writeWholeFile(path, sram, &error))
        throw QuelmixError("Could not write SRAM snapshot " + path.toStdString() + "; the card was not replaced.");
      SramSnapshot::prune(choice_.snapshotDir, path);
      snapshotNote = "SRAM of the " + oldChip + " card saved to " + path.toStdString() + ".";
    }
    const QString stem = QDir::cleanPath(choice_.cardDir) + "-" + QString::fromLatin1(oldChip.c_str()) + "-" +
                         now.toString("yyyyMMdd-HHmmss");
    QString aside = stem;
    for (int n = 1; QFileInfo::exists(aside); ++n) aside = stem + "-" + QString::number(n);
    try {
      sim::moveCardAside(cardPath(), QDir::toNativeSeparators(aside).toStdString());
    } catch (const sim::SimCardError& e) {
      throw QuelmixError("Could not put the " + oldChip + " card aside: " + std::string(e.what()));
    }
    notes_.push_back("The virtual card holds a " + oldChip + " chip, not " + sim::chipWord(*choice_.chip) +
                     ": it was put aside in " + aside.toStdString() + " and a new card takes its place.");
    if (!snapshotNote.empty()) notes_.push_back(snapshotNote);
    inFolder_.reset();
  }
  sim_->setChip(*choice_.chip);
  cardIsNew_ = true;
}

sim::SimProgrammer& CartPorts::simulator() {
  if (!sim_) {
    readCard();
    swapChip();
  }
  sim_->setBase(choice_.base);
  return *sim_;
}

std::string CartPorts::keepCard(bool operationChangedIt) {
  // A trace that failed during the operation has said so already; its file is opened again,
  // after what it holds, at the next operation.
  std::string traceError;
  if (trace_ && *traceOut_) {
    try {
      trace_->flush();
    } catch (const PortError& e) {
      traceError = e.what();
    }
  }
  trace_.reset();
  if (traceOut_ && !*traceOut_) traceOut_.reset();
  hardware_.reset();  // the next operation's card check opens it again
  std::string error;
  if (choice_.kind == PortChoice::Kind::Simulator && sim_ && !choice_.cardDir.isEmpty() &&
      (operationChangedIt || cardIsNew_)) {
    try {
      sim::CardImage card = sim_->card();
      sim::writeCardImage(cardPath(), card);
      inFolder_ = std::move(card);
      cardIsNew_ = false;
    } catch (const std::exception& e) {
      error = "Could not save the virtual card in " + choice_.cardDir.toStdString() + ": " + e.what();
    }
  }
  unlock();
  if (error.empty()) return traceError;
  return traceError.empty() ? error : error + "\n" + traceError;
}

std::vector<std::string> CartPorts::takeNotes() { return std::exchange(notes_, {}); }

namespace {
// The simulator may or may not model the passing of time between port accesses.
template <class Sim>
void advanceSimTime(Sim& sim) {
  if constexpr (requires { sim.advanceMicros(std::uint64_t{1}); }) sim.advanceMicros(CartPorts::kMicrosPerPump);
}
}  // namespace

std::string realProgrammerTime(double micros) {
  const long tenths = long((micros + 50000) / 100000);
  char text[48];
  if (tenths < 600)
    std::snprintf(text, sizeof text, "%ld.%ld s", tenths / 10, tenths % 10);
  else {
    const long seconds = long((micros + 500000) / 1000000);
    std::snprintf(text, sizeof text, "%ld min %02ld s", seconds / 60, seconds % 60);
  }
  return text;
}

std::string realProgrammerLine(const LinkAccesses& work) {
  const double direct = realMicros(work, PortPath::DirectIo);
  const double ppdev = realMicros(work, PortPath::Ppdev);
  if (ppdev < 950000) return {};
  return "On the real programmer this would take about " + realProgrammerTime(direct) + " (direct port I/O) to " +
         realProgrammerTime(ppdev) + " (ppdev).";
}

void CartPorts::pumpTurn() {
  if (choice_.kind == PortChoice::Kind::Simulator && sim_) advanceSimTime(*sim_);
}

Port* CartPorts::open() {
  Port* port = nullptr;
  if (choice_.kind == PortChoice::Kind::Simulator) {
    lockCard();
    readCard();
    swapChip();
    port = &simulator();
  } else {
    hardware_.reset();
    PortOpenOptions options;
    options.preferRawIo = choice_.rawIoFirst;
    hardware_ = choice_.kind == PortChoice::Kind::Base ? openParallelPort(choice_.base, options)
                                                       : openParallelDevice(choice_.device, choice_.base);
    port = hardware_.get();
  }
  if (choice_.traceFile.isEmpty()) return port;
  if (!traceOut_) {
    traceOut_ = std::make_unique<std::ofstream>(QFile::encodeName(choice_.traceFile).toStdString(),
                                                traceStarted_ ? std::ios::app : std::ios::trunc);
    if (!*traceOut_) throw PortError("Cannot write the trace file " + choice_.traceFile.toStdString());
    traceStarted_ = true;
  }
  trace_ = std::make_unique<TracePort>(*port, *traceOut_, choice_.traceFile.toStdString());
  return trace_.get();
}

}  // namespace quelmix
