#include "core/cart/CartOps.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <array>

#include "core/common/LocalFiles.h"
#include "core/common/QuelmixError.h"
#include "core/cart/CartHeader.h"
#include "core/cart/RomChecks.h"
#include "core/cart/SramSnapshot.h"
#include "core/common/WholeFile.h"
#include "link/HexText.h"

namespace quelmix {

namespace {
constexpr int kSramPages = 32;
constexpr int kSramPage = 256;
constexpr int kSramGroup = 4 * CartLink::kSramBank;  // what Buffer holds of the SRAM at once
// Further read pairs for a bank whose check-read differed, before the backup gives up on it.
constexpr int kBackupRereads = 3;

using HeaderArea = std::array<std::uint8_t, kHeaderAreaSize>;

bool allFf(const std::uint8_t* bytes, int count) {
  return std::all_of(bytes, bytes + count, [](std::uint8_t b) { return b == 0xFF; });
}

// A line as the user reads it: a name that is not UTF-8 shows its bytes as the window shows
// them (LocalFiles.h), not as question marks.
std::string shown(const QString& text) { return readableName(text).toStdString(); }

// The old line, then why: "File write error on X: No space left on device".
QString withReason(const QString& line, const QString& why) {
  if (why.isEmpty()) return line;
  return line.endsWith('.') ? line + " " + why + "." : line + ": " + why;
}

// Why a read of count bytes came short.
QString shortRead(const QFile& file) {
  return file.error() != QFileDevice::NoError ? file.errorString() : QString("the file got shorter while it was read");
}

// Save files are small: anything longer is no save file, and is not read into memory.
constexpr qint64 kSaveFileLimit = 1 << 20;

// The flash chip's ID; without an answer the detail says why the flash or erase ends, as check's
// "(Not Found)" does.
bool flashChipAnswers(CartLink& link) {
  if (link.detectFlash()) return true;
  link.host()->statusDetail("No known flash chip answered on the card.");
  return false;
}

std::string notTheCard(const QString& fileName) {
  return "The card did not answer as at the start (pulled out, or the cable unplugged?): what was read is not "
         "the card's, and " +
         shown(fileName) + " was not written.";
}
}  // namespace

CartOps::CartOps(CartLink& link) : link_(link) {}

void CartOps::post(const std::string& text) { link_.host()->statusMessage(kMessageError, text); }
void CartOps::post(const QString& text) { post(shown(text)); }

bool CartOps::guarded(const std::function<bool()>& body) {
  portFailureKind_ = PortError::Kind::Other;
  try {
    const bool ok = body();
    // A trace of the wire is the user's record: the operation ends only once it holds all.
    link_.flushPort();
    return ok;
  } catch (const PortError& e) {
    portFailure_ = e.what();
    portFailureKind_ = e.kind();
    post(portFailure_);
    return false;
  }
}

std::uint64_t CartOps::takePortTimeOuts() {
  Port* port = link_.currentPort();
  return std::exchange(timeOuts_, 0) + (port ? port->takeTimeOuts() : 0);
}

void CartOps::forgetKeptPort() {
  if (portSource_) link_.setPort(nullptr);
}

bool CartOps::cardCheck() {
  try {
    if (portSource_) {
      // Opening the port again lets the one before go, with what it saw of the wire; one that
      // cannot be opened leaves none behind.
      if (Port* before = link_.currentPort()) timeOuts_ += before->takeTimeOuts();
      link_.setPort(nullptr);
      link_.setPort(portSource_());
    }
    return link_.checkCard();
  } catch (const PortError&) {
    // Nothing answers on a port that cannot be used; the labels must not keep an earlier
    // check's result.
    link_.host()->setLabel(LinkHost::Label::GBExchanger, "(Not Found)");
    link_.host()->setLabel(LinkHost::Label::FlashRamSize, "(Not Found)");
    throw;
  }
}

bool CartOps::checkCard() {
  return guarded([&] { return cardCheck(); });
}

// ---- Header ----

bool CartOps::checkCartHeader() {
  const HeaderVerdict v = judgeHeader(link_.buffer.data());
  if (v.cartType) link_.cartType = *v.cartType;
  if (v.romSizeCode) link_.romSizeCode = *v.romSizeCode;
  if (v.ramSizeCode) link_.ramSizeCode = *v.ramSizeCode;
  if (v.mbc1Mode) link_.mbc1Mode = true;
  if (!v.ok) post(v.message);
  return v.ok;
}

void CartOps::readHeaderArea(std::uint8_t* area) {
  for (int a = kHeaderStart; a < kHeaderStart + kHeaderAreaSize; ++a) {
    link_.setCartAddress(std::uint16_t(a));
    area[a - kHeaderStart] = link_.portIn(std::uint16_t(link_.eppDataPort));
  }
}

bool CartOps::readCartHeader() {
  return guarded([&] {
    readHeaderArea(link_.buffer.data());
    return checkCartHeader();
  });
}

bool CartOps::sameCardAsAtStart(const FlashChip* chipAtStart) {
  return link_.checkCard() && link_.flashChip == chipAtStart;
}

bool CartOps::cardGoneDuringSave(int lastPage, const FlashChip* chipAtStart, const QString& fileName) {
  // A card pulled out or a cable unplugged reads 0xFF to the end. Only a save whose last page
  // reads so is followed by a second card check, so a good save's traffic is as ever.
  if (!allFf(link_.buffer.data() + lastPage, kSramPage) || sameCardAsAtStart(chipAtStart)) return false;
  post(notTheCard(fileName));
  return true;
}

// ---- ROM ----

bool CartOps::backupRom(const QString& fileName, bool useHeaderSize) {
  return guarded([&] {
    if (!cardCheck()) return false;
    if (!readCartHeader()) return false;
    WholeFile file(fileName);
    if (!file.open()) {
      post(withReason("Could not create file " + fileName, file.errorString()));
      return false;
    }
    HeaderArea header;
    std::copy_n(link_.buffer.begin(), header.size(), header.begin());
    const int gameBanks = banksForRomSizeCode(link_.romSizeCode);
    int banks = gameBanks;
    if (!useHeaderSize && link_.flashChip) banks = int(link_.flashChip->bytes / CartLink::kRomBank);
    // A card pulled out or a cable unplugged reads 0xFF from then on, and both reads of a bank
    // agree. The game's global checksum gives it away (the sum of every byte of the game but
    // its own two); only then is the header read again, so a good backup's traffic is as ever.
    const int storedSum =
        header[HeaderAt::GlobalChecksum - kHeaderStart] << 8 | header[HeaderAt::GlobalChecksum + 1 - kHeaderStart];
    unsigned gameSum = 0;
    LinkHost& host = *link_.host();
    host.setLabel(LinkHost::Label::Task, "Backup:");
    host.setProgressMax(banks);
    for (int b = 0; b < banks; ++b) {
      host.setProgressPos(b);
      link_.readBank(std::uint8_t(b));
      // A second read that differs is reported. Either read may be the wrong one, so the bank
      // is read again until two reads agree; one that never reads the same twice would go into
      // the backup wrong under a success line, and ends the backup instead.
      if (!link_.verifyBank(std::uint8_t(b))) {
        post(std::string("Bad check-read on backup rom"));
        bool agreed = false;
        for (int i = 0; i < kBackupRereads && !agreed; ++i) {
          link_.readBank(std::uint8_t(b));
          agreed = link_.verifyBank(std::uint8_t(b));
        }
        if (!agreed) return false;
      }
      if (b < gameBanks) {
        for (int i = 0; i < CartLink::kRomBank; ++i) gameSum += link_.buffer[i];
        if (b == 0) gameSum -= link_.buffer[HeaderAt::GlobalChecksum] + link_.buffer[HeaderAt::GlobalChecksum + 1];
      }
      if (!file.write(link_.buffer.data(), CartLink::kRomBank)) {
        post(withReason("File write error on " + fileName, file.errorString()));
        return false;
      }
    }
    if (banks >= gameBanks && int(gameSum & 0xFFFF) != storedSum) {
      // The last MBC1 banks left their upper bits at 0x4000, which put bank 0x20 (or 0x40,
      // 0x60) at 0x0000: the header is read from bank 0 again, as the first read saw it.
      link_.writeCartByte(0x4000, 0x00);
      HeaderArea again;
      readHeaderArea(again.data());
      if (again != header) {
        post(notTheCard(fileName));
        return false;
      }
      // Still the same card: a game whose header carries a wrong sum (nothing checks it).
      post("Warning: the backup's global checksum is " + hexText(gameSum & 0xFFFF, 4, HexCase::Upper) +
           ", the header says " + hexText(std::uint32_t(storedSum), 4, HexCase::Upper) + ".");
    }
    if (!file.commit()) {
      post(withReason("File write error on " + fileName, file.errorString()));
      return false;
    }
    link_.closeLink();
    host.setProgressPos(banks);
    host.setLabel(LinkHost::Label::Task, "");
    return true;
  });
}

bool CartOps::flashRom(const QString& fileName, FlashCheck check) {
  return guarded([&] {
    if (!cardCheck()) return false;
    if (!flashChipAnswers(link_)) return false;
    const FlashChip& chip = *link_.flashChip;  // the detection found it
    const qint64 capacity = chip.bytes;
    qint64 size = 0;
    {
      QFile probe;
      QString why;
      if (!openLocalFile(probe, fileName, LocalOpen::AnyFile, &why))
        throw QuelmixError(shown("Cannot open file " + fileName + ": " + why));
      size = probe.size();
    }
    if (size < 2 * CartLink::kRomBank || size % (2 * CartLink::kRomBank) != 0 || size > capacity) {
      post(std::string("filesize error!"));
      link_.host()->statusDetail("The file has " + std::to_string(size) + " bytes; the " + chip.sizeName +
                                 " chip takes 32 KB to " + std::to_string(capacity / 1024) + " KB, in steps of 32 KB.");
      return false;
    }
    QFile file;
    QString why;
    if (!openLocalFile(file, fileName, LocalOpen::AnyFile, &why)) {
      post(withReason("Could not open file " + fileName, why));
      return false;
    }
    if (check == FlashCheck::GameBoyRom) {
      // A Game Boy starts no cartridge without its logo: a save file or a picture chosen by
      // mistake would cost the card's game for nothing.
      QByteArray start(HeaderAt::Logo + kLogoSize, Qt::Uninitialized);
      if (file.read(start.data(), start.size()) != start.size() || !hasGameBoyLogo(start)) {
        post(noLogoText(readableName(fileName)));
        return false;
      }
      file.seek(0);
    }
    const int banks = int(size / CartLink::kRomBank);
    if (chip.eraseBeforeProgram && !link_.eraseFlash()) {
      post("Failed to erase " + std::string(chip.sizeName) + " flash");
      return false;
    }
    LinkHost& host = *link_.host();
    char* buffer = reinterpret_cast<char*>(link_.buffer.data());
    host.setLabel(LinkHost::Label::Task, "Flash:");
    host.pump();
    host.setProgressMax(banks - 1);
    for (int b = 0; b < banks; ++b) {
      host.setProgressPos(b);
      if (file.read(buffer, CartLink::kRomBank) != CartLink::kRomBank) {
        post(withReason("Cant read from file " + fileName, shortRead(file)));
        return false;
      }
      if (!link_.programBank(std::uint8_t(b))) {
        post("write cart error at bank " + std::to_string(b));
        return false;
      }
    }
    file.close();
    host.setLabel(LinkHost::Label::Task, "Verify:");
    host.setProgressPos(0);
    if (!openLocalFile(file, fileName, LocalOpen::AnyFile, &why)) {
      post(withReason("Could not open file " + fileName, why));
      return false;
    }
    for (int b = 0; b < banks; ++b) {
      host.setProgressPos(b);
      if (file.read(buffer, CartLink::kRomBank) != CartLink::kRomBank) {
        post(withReason("Load file error", shortRead(file)));
        return false;
      }
      if (!link_.verifyBank(std::uint8_t(b))) {
        post("Verify cart rerror at bank " + std::to_string(b));
        return false;
      }
    }
    file.close();
    host.setProgressPos(banks - 1);
    host.setLabel(LinkHost::Label::Task, "");
    host.pump();
    link_.closeLink();
    return true;
  });
}

bool CartOps::eraseFlashRom() {
  return guarded([&] {
    if (!cardCheck()) return false;
    if (!flashChipAnswers(link_)) return false;
    const bool erased = link_.eraseFlash();
    link_.closeLink();
    return erased;
  });
}

// ---- SRAM ----

void CartOps::readSramBank(std::uint8_t bank, int offset, int pages) {
  link_.setSecondaryBank(bank);
  for (int p = 0; p < pages; ++p) link_.readSramPage(p, offset + p * kSramPage);
}

void CartOps::writeSramBank(std::uint8_t bank, int offset, int pages) {
  link_.setSecondaryBank(bank);
  for (int p = 0; p < pages; ++p) link_.writeSramPage(p, offset + p * kSramPage);
}

void CartOps::clearSramBank(std::uint8_t bank) {
  link_.setSecondaryBank(bank);
  for (int p = 0; p < kSramPages; ++p) link_.clearSramPage(p);
}

// bytes of SRAM from firstBank on: every bank whole but perhaps the last (a game's 2 KB), and
// banksPerFill of them to a fill of the buffer, side by side.
struct CartOps::SramSpan {
  std::uint8_t firstBank = 0;
  int bytes = CartLink::kSramBank;
  int banksPerFill = 1;

  static SramSpan bank(std::uint8_t bank) { return {bank, CartLink::kSramBank, 1}; }
  // Four banks to a fill: the buffer holds 32 KB.
  static SramSpan allBanks(int banks) { return {0, banks * CartLink::kSramBank, kSramGroup / CartLink::kSramBank}; }
  static SramSpan gameSize(int bytes) { return {0, bytes, 1}; }

  int banks() const { return (bytes + CartLink::kSramBank - 1) / CartLink::kSramBank; }
  int bytesOfBank(int k) const { return std::min(bytes - k * CartLink::kSramBank, CartLink::kSramBank); }
  int offsetInFill(int k) const { return (k % banksPerFill) * CartLink::kSramBank; }
  bool endsFill(int k) const { return k % banksPerFill == banksPerFill - 1 || k == banks() - 1; }
  // Where in the buffer the last page read lies.
  int lastPage() const { return offsetInFill(banks() - 1) + bytesOfBank(banks() - 1) - kSramPage; }
};

// When a save makes its file, as each has always done it: before the SRAM is opened (the game's
// save), once it is open (all banks), or once its one bank is read and found the card's.
enum class CartOps::MakeFile { BeforeSram, AfterEnable, AfterRead };

bool CartOps::readSram(const SramSpan& span, const std::function<bool(int)>& fill) {
  for (int k = 0; k < span.banks(); ++k) {
    const int at = span.offsetInFill(k);
    readSramBank(std::uint8_t(span.firstBank + k), at, span.bytesOfBank(k) / kSramPage);
    if (span.endsFill(k) && !fill(at + span.bytesOfBank(k))) return false;
  }
  return true;
}

void CartOps::writeSram(const SramSpan& span, const char* bytes) {
  link_.enableSram();
  for (int k = 0; k < span.banks(); ++k) {
    const int at = span.offsetInFill(k);
    if (at == 0) {
      const int fill = std::min(span.bytes - k * CartLink::kSramBank, span.banksPerFill * CartLink::kSramBank);
      std::copy_n(bytes + qsizetype(k) * CartLink::kSramBank, fill, link_.buffer.begin());
    }
    writeSramBank(std::uint8_t(span.firstBank + k), at, span.bytesOfBank(k) / kSramPage);
  }
}

bool CartOps::saveSram(const QString& fileName, const SramSpan& span, MakeFile make, const QString& createFailure,
                       const QString& writeFailure) {
  const FlashChip* chipAtStart = link_.flashChip;
  WholeFile file(fileName);
  const auto makeFile = [&] {
    if (file.open()) return true;
    post(withReason(createFailure, file.errorString()));
    return false;
  };
  const auto writeFill = [&](int bytes) { return file.write(link_.buffer.data(), bytes); };
  if (make == MakeFile::BeforeSram && !makeFile()) return false;
  link_.enableSram();
  if (make == MakeFile::AfterEnable && !makeFile()) return false;
  bool written = readSram(span, [&](int bytes) { return make == MakeFile::AfterRead || writeFill(bytes); });
  if (written && cardGoneDuringSave(span.lastPage(), chipAtStart, fileName)) return false;
  if (make == MakeFile::AfterRead) {
    if (!makeFile()) return false;
    written = writeFill(span.bytes);
  }
  if (!written || !file.commit()) {
    post(withReason(writeFailure, file.errorString()));
    return false;
  }
  link_.closeLink();
  return true;
}

bool CartOps::takeSnapshot(std::optional<std::uint8_t> bank) {
  if (snapshotDir_.isEmpty()) return true;
  // No card: the operation itself finds that out and reports it its own way.
  if (!cardCheck()) return true;
  // A bank the card does not have is refused next; nothing would change.
  if (bank && *bank >= link_.sramBankCount) return true;
  link_.enableSram();
  QByteArray copy;
  readSram(SramSpan::allBanks(link_.sramBankCount), [&](int bytes) {
    copy.append(reinterpret_cast<const char*>(link_.buffer.data()), bytes);
    return true;
  });
  link_.closeLink();
  // The SRAM as the newest snapshot holds it already: fifty loads of the same save must not
  // push out the one copy of the SRAM as it was before them.
  const QString newest = SramSnapshot::newest(snapshotDir_);
  QByteArray kept;
  if (!newest.isEmpty() && readLocalFile(newest, copy.size(), kept) && kept == copy) {
    lastSnapshot_ = newest;
    link_.host()->statusDetail("The SRAM as it was is kept in " + shown(newest) +
                               " (an earlier copy, the same bytes).");
    return true;
  }
  QDir().mkpath(snapshotDir_);
  const QString path = SramSnapshot::newPath(snapshotDir_);
  WholeFile file(path);
  if (!file.open() || !file.write(copy.constData(), copy.size()) || !file.commit()) {
    post(withReason("Could not write SRAM snapshot " + path, file.errorString()) + "; nothing was changed.");
    return false;
  }
  lastSnapshot_ = path;
  SramSnapshot::prune(snapshotDir_, path);
  link_.host()->statusDetail("The SRAM as it was is kept in " + shown(path) + ".");
  return true;
}

QByteArray CartOps::readSaveFile(const QString& fileName, const QString& failure, qint64 needed) {
  QByteArray bytes;
  QString why;
  // Opened without waiting: a FIFO named by mistake must not hang the card.
  if (!readLocalFile(fileName, kSaveFileLimit, bytes, &why, LocalOpen::AnyFile, "more than any save file")) {
    post(withReason(why.startsWith("it holds") ? failure : "Could not open file " + fileName, why) +
         (why.startsWith("it holds") ? "; nothing was written." : ""));
    return QByteArray();
  }
  if (bytes.size() < needed) {
    post(failure + ": it holds " + QString::number(bytes.size()) + " bytes, " +
         (needed == CartLink::kSramBank ? QString("a bank takes 8192")
                                        : "the card's " + QString::number(needed / CartLink::kSramBank) +
                                              " SRAM banks take " + QString::number(needed)) +
         "; nothing was written.");
    return QByteArray();
  }
  return bytes;
}

void CartOps::sayLeftOut(const QString& fileName, qint64 held, qint64 loaded) {
  if (held > loaded)
    link_.host()->statusMessage(kMessageProgress, shown(fileName) + " holds " + std::to_string(held) +
                                                      " bytes; its first " + std::to_string(loaded) +
                                                      " were loaded, the rest was left out.");
}

bool CartOps::cardAndBank(std::uint8_t bank) {
  if (!cardCheck()) return false;
  if (bank < link_.sramBankCount) return true;
  post(std::string("Invalid SRAM Bank Number"));
  link_.host()->statusDetail(link_.sramBankCount == 0
                                 ? std::string("The card has no SRAM.")
                                 : "The card has " + std::to_string(int(link_.sramBankCount)) + " SRAM banks: 0 to " +
                                       std::to_string(int(link_.sramBankCount) - 1) + ".");
  return false;
}

bool CartOps::saveSramBank(const QString& fileName, std::uint8_t bank) {
  return guarded([&] {
    if (!cardAndBank(bank)) return false;
    return saveSram(fileName, SramSpan::bank(bank), MakeFile::AfterRead, "Could not create file :" + fileName,
                    "Could not write to file :" + fileName);
  });
}

bool CartOps::saveAllSram(const QString& fileName) {
  return guarded([&] {
    if (!cardCheck()) return false;
    return saveSram(fileName, SramSpan::allBanks(link_.sramBankCount), MakeFile::AfterEnable,
                    "Could not create file " + fileName, "Write file error.");
  });
}

bool CartOps::loadSramBank(const QString& fileName, std::uint8_t bank) {
  return guarded([&] {
    if (!cardAndBank(bank)) return false;
    // The file is read whole before anything is written, and before the snapshot: a file that
    // is not there or too short changes nothing, and pushes out no snapshot.
    const QByteArray bytes = readSaveFile(fileName, "Could not read 8k from file " + fileName, CartLink::kSramBank);
    if (bytes.isEmpty()) return false;
    if (!takeSnapshot(bank)) return false;
    writeSram(SramSpan::bank(bank), bytes.constData());
    link_.closeLink();
    sayLeftOut(fileName, bytes.size(), CartLink::kSramBank);
    return true;
  });
}

bool CartOps::loadAllSram(const QString& fileName) {
  return guarded([&] {
    if (!cardCheck()) return false;
    const qint64 needed = qint64(link_.sramBankCount) * CartLink::kSramBank;
    const QByteArray bytes = readSaveFile(fileName, "error reading file " + fileName, needed);
    if (bytes.isEmpty()) return false;
    if (!takeSnapshot(std::nullopt)) return false;
    writeSram(SramSpan::allBanks(link_.sramBankCount), bytes.constData());
    // No CloseLink after this load: the next card check sets the programmer up afresh.
    sayLeftOut(fileName, bytes.size(), needed);
    return true;
  });
}

int CartOps::gameSramBytes() {
  readHeaderArea(link_.buffer.data());
  const std::uint8_t* area = link_.buffer.data();
  const HeaderVerdict v = judgeHeader(area);
  // The flash check refuses RAM code 5 (64 KB); as a save size it is as good as the others.
  const bool code5 =
      !v.ok && v.ramSizeCode == 5 && headerChecksum(area) == area[HeaderAt::HeaderChecksum - kHeaderStart];
  if (!v.ok && !code5) {
    post(v.message);
    return 0;
  }
  const int kb = ramKbForCode(*v.ramSizeCode);
  if (kb <= 0) {
    post(std::string("The game on the card has no save RAM (RAM size code 0)."));
    return 0;
  }
  const int cardKb = link_.sramBankCount * CartLink::kSramBank / 1024;
  if (kb > cardKb) {
    post("The game's header asks for " + QString::number(kb) + " KB of save RAM; the card has " +
         QString::number(cardKb) + " KB.");
    return 0;
  }
  link_.host()->statusMessage(kMessageProgress, "Game save size: " + std::to_string(kb) + " KB.");
  return kb * 1024;
}

bool CartOps::saveGameSram(const QString& fileName) {
  return guarded([&] {
    if (!cardCheck()) return false;
    const int size = gameSramBytes();
    if (size == 0) return false;
    return saveSram(fileName, SramSpan::gameSize(size), MakeFile::BeforeSram, "Could not create file " + fileName,
                    "Write file error.");
  });
}

bool CartOps::loadGameSram(const QString& fileName) {
  return guarded([&] {
    if (!cardCheck()) return false;
    const int size = gameSramBytes();
    if (size == 0) return false;
    QFile file;  // opened without waiting: a FIFO named by mistake must not hang the card
    QString why;
    if (!openLocalFile(file, fileName, LocalOpen::AnyFile, &why)) {
      post(withReason("Could not open file " + fileName, why));
      return false;
    }
    const qint64 length = file.size();
    const qint64 clock = length - size;
    // Emulators keep an MBC3 clock after the save: 48 bytes, or 44 with a 32-bit time stamp.
    if (clock != 0 && clock != 44 && clock != 48) {
      const qint64 cardBytes = qint64(link_.sramBankCount) * CartLink::kSramBank;
      const QString held = fileName + " holds " + QString::number(length) + " bytes, ";
      if (length < size)
        post(held + "less than the game's " + QString::number(size / 1024) + " KB of save RAM; nothing was written.");
      else if (length > cardBytes)
        post(held + "more than the card's " + QString::number(cardBytes / 1024) + " KB of SRAM; nothing was written.");
      else
        post(held + "not the game's " + QString::number(size / 1024) +
             " KB of save RAM, with or without clock data; nothing was written.");
      return false;
    }
    const QByteArray save = file.read(size);
    if (save.size() != size) {
      post(withReason("error reading file " + fileName, shortRead(file)));
      return false;
    }
    file.close();
    if (!takeSnapshot(std::nullopt)) return false;
    writeSram(SramSpan::gameSize(size), save.constData());
    link_.closeLink();
    if (clock)
      link_.host()->statusMessage(kMessageProgress, "The last " + std::to_string(clock) + " bytes of " +
                                                        shown(fileName) +
                                                        " are clock data; they were not written to the card.");
    return true;
  });
}

bool CartOps::eraseSramBank(std::uint8_t bank) {
  return guarded([&] {
    if (!takeSnapshot(bank)) return false;
    if (!cardAndBank(bank)) return false;
    link_.enableSram();
    clearSramBank(bank);
    link_.closeLink();
    return true;
  });
}

bool CartOps::eraseAllSram() {
  return guarded([&] {
    if (!takeSnapshot(std::nullopt)) return false;
    if (!cardCheck()) return false;
    for (int k = 0; k < link_.sramBankCount; ++k) {
      link_.enableSram();
      clearSramBank(std::uint8_t(k));
    }
    link_.closeLink();
    return true;
  });
}

}  // namespace quelmix
