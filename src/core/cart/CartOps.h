#pragma once
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "link/CartLink.h"

namespace quelmix {

// The file-level cartridge operations: header check, ROM backup and flashing, SRAM save files
// and erases. Each posts its own specific lines through the link's host and returns whether it
// succeeded; the caller posts the start, success and general failure lines.
// A PortError from the link ends the operation: its text is posted and the result is false.
// FlashRom raises QuelmixError when the ROM file cannot be opened at all.
// A failure line carries the system's reason after the old text: "File write error on X: No
// space left on device".
// Runs on whatever thread the caller chose; one operation at a time.
class CartOps {
public:
  explicit CartOps(CartLink& link);

  // Gives the port for the next card check (a back end may be opened there; may throw
  // PortError). Unset: the link keeps its port.
  using PortSource = std::function<Port*()>;
  void setPortSource(PortSource source) { portSource_ = std::move(source); }

  // Where SRAM snapshots go before card SRAM is overwritten or erased; empty: no snapshots.
  void setSnapshotDir(const QString& dir) { snapshotDir_ = dir; }
  QString lastSnapshot() const { return lastSnapshot_; }

  CartLink& link() { return link_; }
  // The text of the PortError that ended the last operation (it was posted), and clears it;
  // empty when the port did not fail.
  std::string takePortFailure() { return std::exchange(portFailure_, {}); }
  // The kind of that PortError (Other when the port has not failed).
  PortError::Kind portFailureKind() const { return portFailureKind_; }
  // EPP cycles that timed out since the last call, on the ports the card checks opened (each
  // check opens the port afresh). Ask before the card is kept: keeping it lets the port go.
  std::uint64_t takePortTimeOuts();
  // With a port source, the port is let go when the card is kept: the link no longer points at
  // it (the next card check opens it again).
  void forgetKeptPort();

  bool checkCard();
  bool readCartHeader();
  bool checkCartHeader();

  bool backupRom(const QString& fileName, bool useHeaderSize);
  // GameBoyRom: a file without the Game Boy logo is refused before anything is written (a
  // multi-game image starts with its menu program, which is the user's choice: AnyImage).
  enum class FlashCheck { GameBoyRom, AnyImage };
  bool flashRom(const QString& fileName, FlashCheck check = FlashCheck::GameBoyRom);
  bool eraseFlashRom();

  bool saveSramBank(const QString& fileName, std::uint8_t bank);
  bool saveAllSram(const QString& fileName);
  bool loadSramBank(const QString& fileName, std::uint8_t bank);
  bool loadAllSram(const QString& fileName);
  // As much SRAM as the card's header asks for (RAM size code 1 = 2 KB, the first 2 KB of
  // bank 0, up to 128 KB): the save file size emulators expect. A load also takes a file with
  // emulator clock data after the save (44 or 48 bytes), which stays out of the SRAM.
  bool saveGameSram(const QString& fileName);
  bool loadGameSram(const QString& fileName);
  bool eraseSramBank(std::uint8_t bank);
  bool eraseAllSram();

private:
  bool guarded(const std::function<bool()>& body);
  bool cardCheck();                         // port source, then the link's card check
  bool cardAndBank(std::uint8_t bank);      // and a bank the card has (refusal posted)
  void readHeaderArea(std::uint8_t* area);  // kHeaderAreaSize bytes from ROM 0x100
  // A second card check at the end of an operation whose data looked like a card no longer there.
  bool sameCardAsAtStart(const FlashChip* chipAtStart);
  // A save's last page read, at lastPage in the buffer, is all 0xFF and the card no longer answers
  // as at the start: what was read is not the card's (posted, fileName named as not written).
  bool cardGoneDuringSave(int lastPage, const FlashChip* chipAtStart, const QString& fileName);
  void post(const std::string& text);
  void post(const QString& text);

  // Bytes of save RAM the card's header asks for; 0 when it cannot be used (posted).
  int gameSramBytes();
  void readSramBank(std::uint8_t bank, int offset, int pages);
  void writeSramBank(std::uint8_t bank, int offset, int pages);
  void clearSramBank(std::uint8_t bank);

  // The SRAM a save, a load or a snapshot moves (CartOps.cpp).
  struct SramSpan;
  enum class MakeFile;
  // Reads the span a bank at a time; after each fill of the buffer, fill(bytes from the buffer's
  // start) returning false stops the reads.
  bool readSram(const SramSpan& span, const std::function<bool(int)>& fill);
  // The span from bytes, a fill of the buffer at a time, into the SRAM (opened first).
  void writeSram(const SramSpan& span, const char* bytes);
  // The one way card SRAM goes to a file: read, checked for a card that went away, written whole.
  // createFailure and writeFailure are the lines posted (with the reason) when the file cannot be
  // made or written.
  bool saveSram(const QString& fileName, const SramSpan& span, MakeFile make, const QString& createFailure,
                const QString& writeFailure);
  // Before a change of card SRAM: false when the snapshot could not be kept (posted). Its name
  // is said in a detail line; SRAM that the newest snapshot holds already is not kept twice.
  bool takeSnapshot(std::optional<std::uint8_t> bank);
  // A save file whole, for a load of needed bytes: empty after posting why it cannot be used
  // (failure, the operation's own line, comes first when the file is there but too short).
  QByteArray readSaveFile(const QString& fileName, const QString& failure, qint64 needed);
  // After a load that used only the start of a longer file: says so.
  void sayLeftOut(const QString& fileName, qint64 held, qint64 loaded);

  CartLink& link_;
  PortSource portSource_;
  QString snapshotDir_;
  QString lastSnapshot_;
  std::string portFailure_;
  PortError::Kind portFailureKind_ = PortError::Kind::Other;
  std::uint64_t timeOuts_ = 0;
};

}  // namespace quelmix
