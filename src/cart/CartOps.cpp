#include "cart/CartOps.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <array>
#include <cstdio>

#include "common/LocalFiles.h"
#include "common/QuelmixError.h"
#include "cart/CartHeader.h"
#include "cart/RomChecks.h"
#include "cart/SramSnapshot.h"
#include "common/WholeFile.h"

namespace quelmix {

namespace {
constexpr int kSramPages = 32;
constexpr int kSramPage = 256;
constexpr int kSramGroup = 4 * CartLink::kSramBank;  // what Buffer holds of the SRAM at once
// Further read pairs for a bank whose check-read differed, before the backup gives up on it.
constexpr int kBackupRereads = 3;

using HeaderArea = std::array<std::uint8_t, kHeaderAreaSize>;

std::string Hex4(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFF);
  return text;
}

bool AllFF(const std::uint8_t* bytes, int count) {
  return std::all_of(bytes, bytes + count, [](std::uint8_t b) { return b == 0xFF; });
}

// A line as the user reads it: a name that is not UTF-8 shows its bytes as the window shows
// them (LocalFiles.h), not as question marks.
std::string Shown(const QString& text) { return ReadableName(text).toStdString(); }

// The old line, then why: "File write error on X: No space left on device".
QString WithReason(const QString& line, const QString& why) {
  if (why.isEmpty()) return line;
  return line.endsWith('.') ? line + " " + why + "." : line + ": " + why;
}

// Why a read of count bytes came short.
QString ShortRead(const QFile& file) {
  return file.error() != QFileDevice::NoError ? file.errorString() : QString("the file got shorter while it was read");
}

// Save files are small: anything longer is no save file, and is not read into memory.
constexpr qint64 kSaveFileLimit = 1 << 20;

std::string NotTheCard(const QString& fileName) {
  return "The card did not answer as at the start (pulled out, or the cable unplugged?): what was read is not "
         "the card's, and " + Shown(fileName) + " was not written.";
}
}  // namespace

CartOps::CartOps(CartLink& link) : link_(link) {}

void CartOps::Post(const std::string& text) { link_.Host()->StatusMessage(clMsgError, text); }
void CartOps::Post(const QString& text) { Post(Shown(text)); }

bool CartOps::Guarded(const std::function<bool()>& body) {
  portFailureKind_ = PortError::Kind::Other;
  try {
    const bool ok = body();
    // A trace of the wire is the user's record: the operation ends only once it holds all.
    link_.FlushPort();
    return ok;
  } catch (const PortError& e) {
    portFailure_ = e.what();
    portFailureKind_ = e.kind();
    Post(portFailure_);
    return false;
  }
}

std::uint64_t CartOps::TakePortTimeOuts() {
  Port* port = link_.CurrentPort();
  return std::exchange(timeOuts_, 0) + (port ? port->TakeTimeOuts() : 0);
}

void CartOps::ForgetKeptPort() {
  if (portSource_) link_.SetPort(nullptr);
}

bool CartOps::CardCheck() {
  try {
    if (portSource_) {
      // Opening the port again lets the one before go, with what it saw of the wire; one that
      // cannot be opened leaves none behind.
      if (Port* before = link_.CurrentPort()) timeOuts_ += before->TakeTimeOuts();
      link_.SetPort(nullptr);
      link_.SetPort(portSource_());
    }
    return link_.CheckCard();
  } catch (const PortError&) {
    // Nothing answers on a port that cannot be used; the labels must not keep an earlier
    // check's result.
    link_.Host()->SetLabel(LinkHost::Label::GBExchanger, "(Not Found)");
    link_.Host()->SetLabel(LinkHost::Label::FlashRamSize, "(Not Found)");
    throw;
  }
}

bool CartOps::CheckCard() {
  return Guarded([&] { return CardCheck(); });
}

// ---- Header ----

bool CartOps::CheckCartHeader() {
  const HeaderVerdict v = JudgeHeader(link_.Buffer.data());
  if (v.cartType) link_.CartType = *v.cartType;
  if (v.romSizeCode) link_.RomSizeCode = *v.romSizeCode;
  if (v.ramSizeCode) link_.RamSizeCode = *v.ramSizeCode;
  if (v.mbc1Mode) link_.Mbc1Mode = true;
  if (!v.ok) Post(v.message);
  return v.ok;
}

void CartOps::ReadHeaderArea(std::uint8_t* area) {
  for (int a = kHeaderStart; a < kHeaderStart + kHeaderAreaSize; ++a) {
    link_.SetCartAddress(std::uint16_t(a));
    area[a - kHeaderStart] = link_.PortIn(std::uint16_t(link_.EppDataPort));
  }
}

bool CartOps::ReadCartHeader() {
  return Guarded([&] {
    ReadHeaderArea(link_.Buffer.data());
    return CheckCartHeader();
  });
}

bool CartOps::SameCardAsAtStart(int chipKindAtStart) {
  return link_.CheckCard() && link_.ChipKind == chipKindAtStart;
}

bool CartOps::CardGoneDuringSave(int lastPage, int chipKindAtStart, const QString& fileName) {
  // A card pulled out or a cable unplugged reads 0xFF to the end. Only a save whose last page
  // reads so is followed by a second card check, so a good save's traffic is as ever.
  if (!AllFF(link_.Buffer.data() + lastPage, kSramPage) || SameCardAsAtStart(chipKindAtStart)) return false;
  Post(NotTheCard(fileName));
  return true;
}

// ---- ROM ----

bool CartOps::BackupRom(const QString& fileName, bool useHeaderSize) {
  return Guarded([&] {
    if (!CardCheck()) return false;
    if (!ReadCartHeader()) return false;
    WholeFile file(fileName);
    if (!file.Open()) {
      Post(WithReason("Could not create file " + fileName, file.ErrorString()));
      return false;
    }
    HeaderArea header;
    std::copy_n(link_.Buffer.begin(), header.size(), header.begin());
    const int gameBanks = BanksForRomSizeCode(link_.RomSizeCode);
    int banks = gameBanks;
    if (!useHeaderSize && link_.ChipKind == 0) banks = 32;
    if (!useHeaderSize && link_.ChipKind == 1) banks = 128;
    // A card pulled out or a cable unplugged reads 0xFF from then on, and both reads of a bank
    // agree. The game's global checksum gives it away (the sum of every byte of the game but
    // its own two); only then is the header read again, so a good backup's traffic is as ever.
    const int storedSum = header[HeaderAt::GlobalChecksum - kHeaderStart] << 8 |
                          header[HeaderAt::GlobalChecksum + 1 - kHeaderStart];
    unsigned gameSum = 0;
    LinkHost& host = *link_.Host();
    host.SetLabel(LinkHost::Label::Task, "Backup:");
    host.SetProgressMax(banks);
    for (int b = 0; b < banks; ++b) {
      host.SetProgressPos(b);
      link_.ReadBank(std::uint8_t(b));
      // A second read that differs is reported. Either read may be the wrong one, so the bank
      // is read again until two reads agree; one that never reads the same twice would go into
      // the backup wrong under a success line, and ends the backup instead.
      if (!link_.VerifyBank(std::uint8_t(b))) {
        Post(std::string("Bad check-read on backup rom"));
        bool agreed = false;
        for (int i = 0; i < kBackupRereads && !agreed; ++i) {
          link_.ReadBank(std::uint8_t(b));
          agreed = link_.VerifyBank(std::uint8_t(b));
        }
        if (!agreed) return false;
      }
      if (b < gameBanks) {
        for (int i = 0; i < CartLink::kRomBank; ++i) gameSum += link_.Buffer[i];
        if (b == 0) gameSum -= link_.Buffer[HeaderAt::GlobalChecksum] + link_.Buffer[HeaderAt::GlobalChecksum + 1];
      }
      if (!file.Write(link_.Buffer.data(), CartLink::kRomBank)) {
        Post(WithReason("File write error on " + fileName, file.ErrorString()));
        return false;
      }
    }
    if (banks >= gameBanks && int(gameSum & 0xFFFF) != storedSum) {
      // The last MBC1 banks left their upper bits at 0x4000, which put bank 0x20 (or 0x40,
      // 0x60) at 0x0000: the header is read from bank 0 again, as the first read saw it.
      link_.WriteCartByte(0x4000, 0x00);
      HeaderArea again;
      ReadHeaderArea(again.data());
      if (again != header) {
        Post(NotTheCard(fileName));
        return false;
      }
      // Still the same card: a game whose header carries a wrong sum (nothing checks it).
      Post("Warning: the backup's global checksum is " + Hex4(int(gameSum)) + ", the header says " +
           Hex4(storedSum) + ".");
    }
    if (!file.Commit()) {
      Post(WithReason("File write error on " + fileName, file.ErrorString()));
      return false;
    }
    link_.CloseLink();
    host.SetProgressPos(banks);
    host.SetLabel(LinkHost::Label::Task, "");
    return true;
  });
}

bool CartOps::FlashRom(const QString& fileName, FlashCheck check) {
  return Guarded([&] {
    if (!CardCheck()) return false;
    if (!link_.DetectFlash()) return false;
    const qint64 capacity = link_.ChipKind == 0 ? 0x80000 : 0x200000;
    qint64 size = 0;
    {
      QFile probe;
      QString why;
      if (!OpenLocalFile(probe, fileName, LocalOpen::AnyFile, &why))
        throw QuelmixError(Shown("Cannot open file " + fileName + ": " + why));
      size = probe.size();
    }
    if (size < 2 * CartLink::kRomBank || size % (2 * CartLink::kRomBank) != 0 || size > capacity) {
      Post(std::string("filesize error!"));
      link_.Host()->StatusDetail("The file has " + std::to_string(size) + " bytes; the " +
                                 (link_.ChipKind == 0 ? "4Mb" : "16Mb") + " chip takes 32 KB to " +
                                 std::to_string(capacity / 1024) + " KB, in steps of 32 KB.");
      return false;
    }
    QFile file;
    QString why;
    if (!OpenLocalFile(file, fileName, LocalOpen::AnyFile, &why)) {
      Post(WithReason("Could not open file " + fileName, why));
      return false;
    }
    if (check == FlashCheck::GameBoyRom) {
      // A Game Boy starts no cartridge without its logo: a save file or a picture chosen by
      // mistake would cost the card's game for nothing.
      QByteArray start(HeaderAt::Logo + kLogoSize, Qt::Uninitialized);
      if (file.read(start.data(), start.size()) != start.size() || !HasGameBoyLogo(start)) {
        Post(NoLogoText(ReadableName(fileName)));
        return false;
      }
      file.seek(0);
    }
    const int banks = int(size / CartLink::kRomBank);
    if (link_.ChipKind == 1 && !link_.EraseFlash()) {
      Post(std::string("Failed to erase 16Mb flash"));
      return false;
    }
    LinkHost& host = *link_.Host();
    char* buffer = reinterpret_cast<char*>(link_.Buffer.data());
    host.SetLabel(LinkHost::Label::Task, "Flash:");
    host.Pump();
    host.SetProgressMax(banks - 1);
    for (int b = 0; b < banks; ++b) {
      host.SetProgressPos(b);
      if (file.read(buffer, CartLink::kRomBank) != CartLink::kRomBank) {
        Post(WithReason("Cant read from file " + fileName, ShortRead(file)));
        return false;
      }
      if (!link_.ProgramBank(std::uint8_t(b))) {
        Post("write cart error at bank " + std::to_string(b));
        return false;
      }
    }
    file.close();
    host.SetLabel(LinkHost::Label::Task, "Verify:");
    host.SetProgressPos(0);
    if (!OpenLocalFile(file, fileName, LocalOpen::AnyFile, &why)) {
      Post(WithReason("Could not open file " + fileName, why));
      return false;
    }
    for (int b = 0; b < banks; ++b) {
      host.SetProgressPos(b);
      if (file.read(buffer, CartLink::kRomBank) != CartLink::kRomBank) {
        Post(WithReason("Load file error", ShortRead(file)));
        return false;
      }
      if (!link_.VerifyBank(std::uint8_t(b))) {
        Post("Verify cart rerror at bank " + std::to_string(b));
        return false;
      }
    }
    file.close();
    host.SetProgressPos(banks - 1);
    host.SetLabel(LinkHost::Label::Task, "");
    host.Pump();
    link_.CloseLink();
    return true;
  });
}

bool CartOps::EraseFlashRom() {
  return Guarded([&] {
    if (!CardCheck()) return false;
    if (!link_.DetectFlash()) return false;
    const bool erased = link_.EraseFlash();
    link_.CloseLink();
    return erased;
  });
}

// ---- SRAM ----

void CartOps::ReadSramBank(std::uint8_t bank, int offset, int pages) {
  link_.SetSecondaryBank(bank);
  for (int p = 0; p < pages; ++p) link_.ReadSramPage(p, offset + p * kSramPage);
}

void CartOps::WriteSramBank(std::uint8_t bank, int offset, int pages) {
  link_.SetSecondaryBank(bank);
  for (int p = 0; p < pages; ++p) link_.WriteSramPage(p, offset + p * kSramPage);
}

void CartOps::ClearSramBank(std::uint8_t bank) {
  link_.SetSecondaryBank(bank);
  for (int p = 0; p < kSramPages; ++p) link_.ClearSramPage(p);
}

bool CartOps::ReadAllSram(const std::function<bool()>& group) {
  for (int k = 0; k < link_.SramBankCount; ++k) {
    ReadSramBank(std::uint8_t(k), (k % 4) * CartLink::kSramBank);
    if (k % 4 == 3 && !group()) return false;
  }
  return true;
}

bool CartOps::TakeSnapshot(std::optional<std::uint8_t> bank) {
  if (snapshotDir_.isEmpty()) return true;
  // No card: the operation itself finds that out and reports it its own way.
  if (!CardCheck()) return true;
  // A bank the card does not have is refused next; nothing would change.
  if (bank && *bank >= link_.SramBankCount) return true;
  link_.EnableSram();
  QByteArray copy;
  ReadAllSram([&] {
    copy.append(reinterpret_cast<const char*>(link_.Buffer.data()), kSramGroup);
    return true;
  });
  link_.CloseLink();
  // The SRAM as the newest snapshot holds it already: fifty loads of the same save must not
  // push out the one copy of the SRAM as it was before them.
  const QString newest = SramSnapshot::Newest(snapshotDir_);
  QByteArray kept;
  if (!newest.isEmpty() && ReadLocalFile(newest, copy.size(), kept) && kept == copy) {
    lastSnapshot_ = newest;
    link_.Host()->StatusDetail("The SRAM as it was is kept in " + Shown(newest) + " (an earlier copy, the same bytes).");
    return true;
  }
  QDir().mkpath(snapshotDir_);
  const QString path = SramSnapshot::NewPath(snapshotDir_);
  WholeFile file(path);
  if (!file.Open() || !file.Write(copy.constData(), copy.size()) || !file.Commit()) {
    Post(WithReason("Could not write SRAM snapshot " + path, file.ErrorString()) + "; nothing was changed.");
    return false;
  }
  lastSnapshot_ = path;
  SramSnapshot::Prune(snapshotDir_, path);
  link_.Host()->StatusDetail("The SRAM as it was is kept in " + Shown(path) + ".");
  return true;
}

QByteArray CartOps::ReadSaveFile(const QString& fileName, const QString& failure, qint64 needed) {
  QByteArray bytes;
  QString why;
  // Opened without waiting: a FIFO named by mistake must not hang the card.
  if (!ReadLocalFile(fileName, kSaveFileLimit, bytes, &why, LocalOpen::AnyFile, "more than any save file")) {
    Post(WithReason(why.startsWith("it holds") ? failure : "Could not open file " + fileName, why) +
         (why.startsWith("it holds") ? "; nothing was written." : ""));
    return QByteArray();
  }
  if (bytes.size() < needed) {
    Post(failure + ": it holds " + QString::number(bytes.size()) + " bytes, " +
         (needed == CartLink::kSramBank ? QString("a bank takes 8192")
                                         : "the card's " + QString::number(needed / CartLink::kSramBank) +
                                               " SRAM banks take " + QString::number(needed)) +
         "; nothing was written.");
    return QByteArray();
  }
  return bytes;
}

void CartOps::SayLeftOut(const QString& fileName, qint64 held, qint64 loaded) {
  if (held > loaded)
    link_.Host()->StatusMessage(clMsgProgress, Shown(fileName) + " holds " + std::to_string(held) +
                                                   " bytes; its first " + std::to_string(loaded) +
                                                   " were loaded, the rest was left out.");
}

bool CartOps::CardAndBank(std::uint8_t bank) {
  if (!CardCheck()) return false;
  if (bank < link_.SramBankCount) return true;
  Post(std::string("Invalid SRAM Bank Number"));
  link_.Host()->StatusDetail(link_.SramBankCount == 0
                                 ? std::string("The card has no SRAM.")
                                 : "The card has " + std::to_string(int(link_.SramBankCount)) + " SRAM banks: 0 to " +
                                       std::to_string(int(link_.SramBankCount) - 1) + ".");
  return false;
}

bool CartOps::SaveSramBank(const QString& fileName, std::uint8_t bank) {
  return Guarded([&] {
    if (!CardAndBank(bank)) return false;
    const int chipKind = link_.ChipKind;
    link_.EnableSram();
    ReadSramBank(bank, 0);
    if (CardGoneDuringSave(CartLink::kSramBank - kSramPage, chipKind, fileName)) return false;
    WholeFile file(fileName);
    if (!file.Open()) {
      Post(WithReason("Could not create file :" + fileName, file.ErrorString()));
      return false;
    }
    if (!file.Write(link_.Buffer.data(), CartLink::kSramBank) || !file.Commit()) {
      Post(WithReason("Could not write to file :" + fileName, file.ErrorString()));
      return false;
    }
    link_.CloseLink();
    return true;
  });
}

bool CartOps::SaveAllSram(const QString& fileName) {
  return Guarded([&] {
    if (!CardCheck()) return false;
    const int chipKind = link_.ChipKind;
    link_.EnableSram();
    WholeFile file(fileName);
    if (!file.Open()) {
      Post(WithReason("Could not create file " + fileName, file.ErrorString()));
      return false;
    }
    const bool written = ReadAllSram([&] { return file.Write(link_.Buffer.data(), kSramGroup); });
    // As for one bank: the last page read is in the last group's last bank.
    const int lastPage = ((link_.SramBankCount - 1) % 4 + 1) * CartLink::kSramBank - kSramPage;
    if (written && CardGoneDuringSave(lastPage, chipKind, fileName)) return false;
    if (!written || !file.Commit()) {
      Post(WithReason("Write file error.", file.ErrorString()));
      return false;
    }
    link_.CloseLink();
    return true;
  });
}

bool CartOps::LoadSramBank(const QString& fileName, std::uint8_t bank) {
  return Guarded([&] {
    if (!CardAndBank(bank)) return false;
    // The file is read whole before anything is written, and before the snapshot: a file that
    // is not there or too short changes nothing, and pushes out no snapshot.
    const QByteArray bytes = ReadSaveFile(fileName, "Could not read 8k from file " + fileName, CartLink::kSramBank);
    if (bytes.isEmpty()) return false;
    if (!TakeSnapshot(bank)) return false;
    link_.EnableSram();
    std::copy_n(bytes.constData(), CartLink::kSramBank, link_.Buffer.begin());
    WriteSramBank(bank, 0);
    link_.CloseLink();
    SayLeftOut(fileName, bytes.size(), CartLink::kSramBank);
    return true;
  });
}

bool CartOps::LoadAllSram(const QString& fileName) {
  return Guarded([&] {
    if (!CardCheck()) return false;
    const qint64 needed = qint64(link_.SramBankCount) * CartLink::kSramBank;
    const QByteArray bytes = ReadSaveFile(fileName, "error reading file " + fileName, needed);
    if (bytes.isEmpty()) return false;
    if (!TakeSnapshot(std::nullopt)) return false;
    link_.EnableSram();
    for (int k = 0; k < link_.SramBankCount; ++k) {
      if (k % 4 == 0) std::copy_n(bytes.constData() + qsizetype(k) * CartLink::kSramBank, kSramGroup, link_.Buffer.begin());
      WriteSramBank(std::uint8_t(k), (k % 4) * CartLink::kSramBank);
    }
    // No CloseLink after this load: the next card check sets the programmer up afresh.
    SayLeftOut(fileName, bytes.size(), needed);
    return true;
  });
}

int CartOps::GameSramBytes() {
  ReadHeaderArea(link_.Buffer.data());
  const std::uint8_t* area = link_.Buffer.data();
  const HeaderVerdict v = JudgeHeader(area);
  // The flash check refuses RAM code 5 (64 KB); as a save size it is as good as the others.
  const bool code5 = !v.ok && v.ramSizeCode == 5 &&
                     HeaderChecksum(area) == area[HeaderAt::HeaderChecksum - kHeaderStart];
  if (!v.ok && !code5) {
    Post(v.message);
    return 0;
  }
  const int kb = RamKbForCode(*v.ramSizeCode);
  if (kb <= 0) {
    Post(std::string("The game on the card has no save RAM (RAM size code 0)."));
    return 0;
  }
  const int cardKb = link_.SramBankCount * CartLink::kSramBank / 1024;
  if (kb > cardKb) {
    Post("The game's header asks for " + QString::number(kb) + " KB of save RAM; the card has " +
         QString::number(cardKb) + " KB.");
    return 0;
  }
  link_.Host()->StatusMessage(clMsgProgress, "Game save size: " + std::to_string(kb) + " KB.");
  return kb * 1024;
}

bool CartOps::SaveGameSram(const QString& fileName) {
  return Guarded([&] {
    if (!CardCheck()) return false;
    const int size = GameSramBytes();
    if (size == 0) return false;
    const int chipKind = link_.ChipKind;
    WholeFile file(fileName);
    if (!file.Open()) {
      Post(WithReason("Could not create file " + fileName, file.ErrorString()));
      return false;
    }
    link_.EnableSram();
    bool written = true;
    int lastBytes = 0;
    for (int k = 0; k * CartLink::kSramBank < size && written; ++k) {
      lastBytes = std::min(size - k * CartLink::kSramBank, CartLink::kSramBank);
      ReadSramBank(std::uint8_t(k), 0, lastBytes / kSramPage);
      written = file.Write(link_.Buffer.data(), lastBytes);
    }
    if (written && CardGoneDuringSave(lastBytes - kSramPage, chipKind, fileName)) return false;
    if (!written || !file.Commit()) {
      Post(WithReason("Write file error.", file.ErrorString()));
      return false;
    }
    link_.CloseLink();
    return true;
  });
}

bool CartOps::LoadGameSram(const QString& fileName) {
  return Guarded([&] {
    if (!CardCheck()) return false;
    const int size = GameSramBytes();
    if (size == 0) return false;
    QFile file;  // opened without waiting: a FIFO named by mistake must not hang the card
    QString why;
    if (!OpenLocalFile(file, fileName, LocalOpen::AnyFile, &why)) {
      Post(WithReason("Could not open file " + fileName, why));
      return false;
    }
    const qint64 length = file.size();
    const qint64 clock = length - size;
    // Emulators keep an MBC3 clock after the save: 48 bytes, or 44 with a 32-bit time stamp.
    if (clock != 0 && clock != 44 && clock != 48) {
      const qint64 cardBytes = qint64(link_.SramBankCount) * CartLink::kSramBank;
      const QString held = fileName + " holds " + QString::number(length) + " bytes, ";
      if (length < size)
        Post(held + "less than the game's " + QString::number(size / 1024) + " KB of save RAM; nothing was written.");
      else if (length > cardBytes)
        Post(held + "more than the card's " + QString::number(cardBytes / 1024) + " KB of SRAM; nothing was written.");
      else
        Post(held + "not the game's " + QString::number(size / 1024) +
             " KB of save RAM, with or without clock data; nothing was written.");
      return false;
    }
    const QByteArray save = file.read(size);
    if (save.size() != size) {
      Post(WithReason("error reading file " + fileName, ShortRead(file)));
      return false;
    }
    file.close();
    if (!TakeSnapshot(std::nullopt)) return false;
    link_.EnableSram();
    for (int k = 0; k * CartLink::kSramBank < size; ++k) {
      const int bytes = std::min(size - k * CartLink::kSramBank, CartLink::kSramBank);
      std::copy_n(save.constData() + k * CartLink::kSramBank, bytes, link_.Buffer.begin());
      WriteSramBank(std::uint8_t(k), 0, bytes / kSramPage);
    }
    link_.CloseLink();
    if (clock)
      link_.Host()->StatusMessage(clMsgProgress, "The last " + std::to_string(clock) + " bytes of " +
                                                     Shown(fileName) +
                                                     " are clock data; they were not written to the card.");
    return true;
  });
}

bool CartOps::EraseSramBank(std::uint8_t bank) {
  return Guarded([&] {
    if (!TakeSnapshot(bank)) return false;
    if (!CardAndBank(bank)) return false;
    link_.EnableSram();
    ClearSramBank(bank);
    link_.CloseLink();
    return true;
  });
}

bool CartOps::EraseAllSram() {
  return Guarded([&] {
    if (!TakeSnapshot(std::nullopt)) return false;
    if (!CardCheck()) return false;
    for (int k = 0; k < link_.SramBankCount; ++k) {
      link_.EnableSram();
      ClearSramBank(std::uint8_t(k));
    }
    link_.CloseLink();
    return true;
  });
}

}  // namespace quelmix
