#include "cart/CartOps.h"

#include <QDir>
#include <QFile>

#include "common/LocalFiles.h"
#include "common/QuelmixError.h"
#include "cart/CartHeader.h"
#include "cart/SramSnapshot.h"
#include "common/WholeFile.h"

namespace quelmix {

namespace {
constexpr int kSramPages = 32;
constexpr int kSramPage = 256;
constexpr int kSramGroup = 4 * CartLink::kSramBank;  // what Buffer holds of the SRAM at once
// Further read pairs for a bank whose check-read differed, before the backup gives up on it.
constexpr int kBackupRereads = 3;
}  // namespace

CartOps::CartOps(CartLink& link) : link_(link) {}

void CartOps::Post(const std::string& text) { link_.Host()->StatusMessage(clMsgError, text); }
void CartOps::Post(const QString& text) { Post(text.toStdString()); }

bool CartOps::Guarded(const std::function<bool()>& body) {
  try {
    return body();
  } catch (const PortError& e) {
    Post(std::string(e.what()));
    return false;
  }
}

bool CartOps::CardCheck() {
  if (portSource_) link_.SetPort(portSource_());
  return link_.CheckCard();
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

bool CartOps::ReadCartHeader() {
  return Guarded([&] {
    for (int a = kHeaderStart; a < kHeaderStart + kHeaderAreaSize; ++a) {
      link_.SetCartAddress(std::uint16_t(a));
      link_.Buffer[a - kHeaderStart] = link_.PortIn(std::uint16_t(link_.EppDataPort));
    }
    return CheckCartHeader();
  });
}

// ---- ROM ----

bool CartOps::BackupRom(const QString& fileName, bool useHeaderSize) {
  return Guarded([&] {
    if (!CardCheck()) return false;
    if (!ReadCartHeader()) return false;
    WholeFile file(fileName);
    if (!file.Open()) {
      Post("Could not create file " + fileName);
      return false;
    }
    int banks = BanksForRomSizeCode(link_.RomSizeCode);
    if (!useHeaderSize && link_.ChipKind == 0) banks = 32;
    if (!useHeaderSize && link_.ChipKind == 1) banks = 128;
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
      if (!file.Write(link_.Buffer.data(), CartLink::kRomBank)) {
        Post("File write error on " + fileName);
        return false;
      }
    }
    if (!file.Commit()) {
      Post("File write error on " + fileName);
      return false;
    }
    link_.CloseLink();
    host.SetProgressPos(banks);
    host.SetLabel(LinkHost::Label::Task, "");
    return true;
  });
}

bool CartOps::FlashRom(const QString& fileName) {
  return Guarded([&] {
    if (!CardCheck()) return false;
    if (!link_.DetectFlash()) return false;
    const qint64 capacity = link_.ChipKind == 0 ? 0x80000 : 0x200000;
    qint64 size = 0;
    {
      QFile probe;
      QString why;
      if (!OpenLocalFile(probe, fileName, LocalOpen::AnyFile, &why))
        throw QuelmixError(("Cannot open file " + fileName + ": " + why).toStdString());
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
    if (!OpenLocalFile(file, fileName)) {
      Post("Could not open file " + fileName);
      return false;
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
        Post("Cant read from file " + fileName);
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
    if (!OpenLocalFile(file, fileName)) {
      Post("Could not open file " + fileName);
      return false;
    }
    for (int b = 0; b < banks; ++b) {
      host.SetProgressPos(b);
      if (file.read(buffer, CartLink::kRomBank) != CartLink::kRomBank) {
        Post(std::string("Load file error"));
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

void CartOps::ReadSramBank(std::uint8_t bank, int offset) {
  link_.SetSecondaryBank(bank);
  for (int p = 0; p < kSramPages; ++p) link_.ReadSramPage(p, offset + p * kSramPage);
}

void CartOps::WriteSramBank(std::uint8_t bank, int offset) {
  link_.SetSecondaryBank(bank);
  for (int p = 0; p < kSramPages; ++p) link_.WriteSramPage(p, offset + p * kSramPage);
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
  QDir().mkpath(snapshotDir_);
  const QString path = SramSnapshot::NewPath(snapshotDir_);
  WholeFile file(path);
  if (!file.Open() || !file.Write(copy.constData(), copy.size()) || !file.Commit()) {
    Post("Could not write SRAM snapshot " + path + "; nothing was changed.");
    return false;
  }
  lastSnapshot_ = path;
  SramSnapshot::Prune(snapshotDir_);
  return true;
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
    link_.EnableSram();
    ReadSramBank(bank, 0);
    WholeFile file(fileName);
    if (!file.Open()) {
      Post("Could not create file :" + fileName);
      return false;
    }
    if (!file.Write(link_.Buffer.data(), CartLink::kSramBank) || !file.Commit()) {
      Post("Could not write to file :" + fileName);
      return false;
    }
    link_.CloseLink();
    return true;
  });
}

bool CartOps::SaveAllSram(const QString& fileName) {
  return Guarded([&] {
    if (!CardCheck()) return false;
    link_.EnableSram();
    WholeFile file(fileName);
    if (!file.Open()) {
      Post("Could not create file " + fileName);
      return false;
    }
    const bool written = ReadAllSram([&] { return file.Write(link_.Buffer.data(), kSramGroup); });
    if (!written || !file.Commit()) {
      Post(std::string("Write file error."));
      return false;
    }
    link_.CloseLink();
    return true;
  });
}

bool CartOps::LoadSramBank(const QString& fileName, std::uint8_t bank) {
  return Guarded([&] {
    if (!TakeSnapshot(bank)) return false;
    if (!CardAndBank(bank)) return false;
    link_.EnableSram();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
      Post("Could not open file " + fileName);
      return false;
    }
    if (file.read(reinterpret_cast<char*>(link_.Buffer.data()), CartLink::kSramBank) != CartLink::kSramBank) {
      Post("Could not read 8k from file " + fileName);
      return false;
    }
    file.close();
    WriteSramBank(bank, 0);
    link_.CloseLink();
    return true;
  });
}

bool CartOps::LoadAllSram(const QString& fileName) {
  return Guarded([&] {
    if (!TakeSnapshot(std::nullopt)) return false;
    if (!CardCheck()) return false;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
      Post("Could not open file " + fileName);
      return false;
    }
    link_.EnableSram();
    for (int k = 0; k < link_.SramBankCount; ++k) {
      if (k % 4 == 0 && file.read(reinterpret_cast<char*>(link_.Buffer.data()), kSramGroup) != kSramGroup) {
        Post("error reading file " + fileName);
        return false;
      }
      WriteSramBank(std::uint8_t(k), (k % 4) * CartLink::kSramBank);
    }
    // No CloseLink after this load: the next card check sets the programmer up afresh.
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
