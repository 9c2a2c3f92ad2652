#include "cart/CartCommands.h"

#include "cart/CartOps.h"

namespace quelmix {

namespace CartCommands {

namespace {
QString BankText(std::optional<std::uint8_t> bank, const char* all) {
  return bank ? "SRAM bank " + QString::number(*bank) : QString(all);
}
CartOps::FlashCheck Check(bool force) { return force ? CartOps::FlashCheck::AnyImage : CartOps::FlashCheck::GameBoyRom; }
}  // namespace

CartCommand CheckCard() {
  return {QString(), [](CartOps& ops) { return ops.CheckCard(); }, "GBExchanger Found.", "GBExchanger Not Found.",
          false};
}

CartCommand FlashRom(const QString& file, bool force) {
  return {"Flash Cart...", [file, force](CartOps& ops) { return ops.FlashRom(file, Check(force)); },
          "Flashed rom from " + file + ".", "Failed to flash rom.", true};
}

CartCommand FlashDroppedGame(const QString& name, const QString& file, bool force) {
  return {"Flashing rom with " + name, [file, force](CartOps& ops) { return ops.FlashRom(file, Check(force)); },
          "Flashed Rom OK.", "Failed to flash rom.", true};
}

CartCommand FlashMultiRom(const QString& image) {
  // The image starts with the menu program the user chose; its games were checked when added.
  return {"Flashing Multi-rom...", [image](CartOps& ops) { return ops.FlashRom(image, CartOps::FlashCheck::AnyImage); },
          "Flashed multi-rom OK.", "Failed to flash rom.", true};
}

CartCommand BackupRom(const QString& file, bool useHeaderSize) {
  return {"Backup Rom...", [file, useHeaderSize](CartOps& ops) { return ops.BackupRom(file, useHeaderSize); },
          "Rom backed-up to " + file + ".", "Failed to back-up rom.", false};
}

CartCommand EraseFlashRom() {
  return {"Erasing Flash Rom...", [](CartOps& ops) { return ops.EraseFlashRom(); }, "Erase Flash Rom OK.",
          "Failed to erase Flash Rom.", true};
}

// The bank is chosen twice, for the start line here and for the operation when it runs: 3 gives
// "Erasing SRAM Bank 3" and EraseSramBank(3).
CartCommand EraseSram(std::optional<std::uint8_t> bank) {
  return {bank ? "Erasing SRAM Bank " + QString::number(*bank) : QString("Erasing All SRAM"),
          [bank](CartOps& ops) { return bank ? ops.EraseSramBank(*bank) : ops.EraseAllSram(); }, "Erase SRAM OK.",
          "Failed to erase SRAM.", true};
}

CartCommand SaveSram(const QString& file, std::optional<std::uint8_t> bank) {
  return {QString(),
          [file, bank](CartOps& ops) { return bank ? ops.SaveSramBank(file, *bank) : ops.SaveAllSram(file); },
          BankText(bank, "All SRAM") + " saved to " + file + ".", "Failed to save SRAM.", false};
}

// Marked as changing the card, unlike SaveSram, because it writes to the cartridge's SRAM.
CartCommand LoadSram(const QString& file, std::optional<std::uint8_t> bank) {
  return {QString(),
          [file, bank](CartOps& ops) { return bank ? ops.LoadSramBank(file, *bank) : ops.LoadAllSram(file); },
          BankText(bank, "All SRAM") + " loaded from " + file + ".", "Failed to load SRAM.", true};
}

CartCommand SaveGameSram(const QString& file) {
  return {QString(), [file](CartOps& ops) { return ops.SaveGameSram(file); },
          "Game-size SRAM saved to " + file + ".", "Failed to save SRAM.", false};
}

CartCommand LoadGameSram(const QString& file) {
  return {QString(), [file](CartOps& ops) { return ops.LoadGameSram(file); },
          "Game-size SRAM loaded from " + file + ".", "Failed to load SRAM.", true};
}

}  // namespace CartCommands

QString TimeOutLine(std::uint64_t count) {
  return "The port timed out talking to the programmer (EPP time-out) " +
         (count == 1 ? QString("once") : QString::number(count) + " times") +
         ": check that the programmer is switched on, that the cable is plugged in at both ends, and that the "
         "port is set to EPP or ECP+EPP in the firmware setup.";
}

CartRunEnd RunCartCommand(const CartCommand& command, CartOps& ops, const KeepCard& keep) {
  CartRunEnd end;
  ops.TakePortFailure();  // from an earlier command
  ops.TakePortTimeOuts();
  try {
    end.ok = command.run(ops);
  } catch (const LinkAborted&) {
    end.aborted = true;
  } catch (...) {
    end.error = std::current_exception();
  }
  // Keeping the card lets the port go: what it saw of the wire is asked first. A cycle that
  // timed out reads 0xFF or moves nothing, which the operation can only take for an absent
  // programmer or a bad verify; the port knows the reason.
  const std::uint64_t timeOuts = ops.TakePortTimeOuts();
  // The virtual card keeps what the operation did to it, also when it stopped half way.
  const std::string keepError = keep ? keep(command.changesCard) : std::string();
  ops.ForgetKeptPort();
  if (!keepError.empty()) {
    end.lines.push_back({clMsgError, QString::fromStdString(keepError)});
    end.ok = false;
  }
  if (end.aborted) {
    end.ok = false;
    return end;
  }
  if (timeOuts > 0) end.lines.push_back({clMsgError, TimeOutLine(timeOuts)});
  if (end.error) {
    end.ok = false;
    return end;
  }
  // A port that could not be used: its reason, posted as the operation ended, says more than
  // the general line would and is the last one shown (but for the time-outs that led to it).
  const bool portFailed = !ops.TakePortFailure().empty();
  if (end.ok)
    end.lines.push_back({clMsgSuccess, command.success});
  else if (!portFailed || !keepError.empty())
    end.lines.push_back({clMsgError, command.failure});
  return end;
}

}  // namespace quelmix
