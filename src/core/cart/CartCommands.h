#pragma once
#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/MessageColours.h"

namespace quelmix {

class CartOps;

// One cartridge command as the cartridge pane, the main menu, the command line and the
// multi-game builder run it: the line posted when it starts (none when empty), the operation,
// the success line, the general failure line, and whether it changes the card (the virtual
// card is written back after it).
struct CartCommand {
  QString start;
  std::function<bool(CartOps&)> run;
  QString success;
  QString failure;
  bool changesCard = false;
};

// The commands. File names are the full paths as the user gave them; they appear in the lines
// as they stand. A bank of nullopt means all banks.
namespace CartCommands {
CartCommand checkCard();
// force: a file without the Game Boy logo is flashed too (asked in the window, --force on the
// command line); without it such a file is refused before the card is touched.
CartCommand flashRom(const QString& file, bool force = false);
CartCommand flashDroppedGame(const QString& name, const QString& file, bool force = false);
CartCommand flashMultiRom(const QString& image);
CartCommand backupRom(const QString& file, bool useHeaderSize);
CartCommand eraseFlashRom();
CartCommand eraseSram(std::optional<std::uint8_t> bank);
CartCommand saveSram(const QString& file, std::optional<std::uint8_t> bank);
CartCommand loadSram(const QString& file, std::optional<std::uint8_t> bank);
// As much SRAM as the game's header asks for: the save file emulators use.
CartCommand saveGameSram(const QString& file);
CartCommand loadGameSram(const QString& file);
}  // namespace CartCommands

struct CartLine {
  MessageColour colour;
  QString text;
  // A line about the run rather than its outcome (the real programmer's time): the window
  // shows it before the closing line, the command line after it.
  bool report = false;
};

// How a command's run ended. The operation's own lines were posted while it ran; lines follow
// them, the last one closing the command.
struct CartRunEnd {
  bool ok = false;
  bool aborted = false;      // stopped because the window is closing: no closing line
  std::exception_ptr error;  // for the error box (printed on the command line): no closing line
  std::vector<CartLine> lines;
};

// Writes the virtual card back after an operation (the argument: whether it changed the card);
// returns an error text, empty when all went well.
using KeepCard = std::function<std::string(bool changesCard)>;

// Runs the command's operation on ops, keeps the card, and decides how the command ends: this
// is the one place that does, for the window and the command line alike. A card that could not
// be kept fails the command, whatever the operation gave.
// EPP cycles that timed out during the operation are said in a line of their own, before the
// closing line: TimeOutLine.
CartRunEnd runCartCommand(const CartCommand& command, CartOps& ops, const KeepCard& keep);

// "The port timed out talking to the programmer (EPP time-out) 3 times: check ...".
QString timeOutLine(std::uint64_t count);

}  // namespace quelmix
