#include "core/cart/CartCommands.h"

#include "core/cart/CartOps.h"

namespace quelmix {

namespace CartCommands {

namespace {
QString bankText(std::optional<std::uint8_t> bank, const char* all) {
  return bank ? "SRAM bank " + QString::number(*bank) : QString(all);
}
CartOps::FlashCheck check(bool force) {
  return force ? CartOps::FlashCheck::AnyImage : CartOps::FlashCheck::GameBoyRom;
}
}  // namespace

CartCommand checkCard() {
  return {QString(), [](CartOps& ops) { return ops.checkCard(); }, "GBExchanger Found.", "GBExchanger Not Found.",
          false};
}

CartCommand flashRom(const QString& file, bool force) {
  return {"Flash Cart...", [file, force](CartOps& ops) { return ops.flashRom(file, check(force)); },
          "Flashed rom from " + file + ".", "Failed to flash rom.", true};
}

CartCommand flashDroppedGame(const QString& name, const QString& file, bool force) {
  return {"Flashing rom with " + name, [file, force](CartOps& ops) { return ops.flashRom(file, check(force)); },
          "Flashed Rom OK.", "Failed to flash rom.", true};
}

CartCommand flashMultiRom(const QString& image) {
  // The image starts with the menu program the user chose; its games were checked when added.
  return {"Flashing Multi-rom...", [image](CartOps& ops) { return ops.flashRom(image, CartOps::FlashCheck::AnyImage); },
          "Flashed multi-rom OK.", "Failed to flash rom.", true};
}

CartCommand backupRom(const QString& file, bool useHeaderSize) {
  return {"Backup Rom...", [file, useHeaderSize](CartOps& ops) { return ops.backupRom(file, useHeaderSize); },
          "Rom backed-up to " + file + ".", "Failed to back-up rom.", false};
}

CartCommand eraseFlashRom() {
  return {"Erasing Flash Rom...", [](CartOps& ops) { return ops.eraseFlashRom(); }, "Erase Flash Rom OK.",
          "Failed to erase Flash Rom.", true};
}

CartCommand eraseSram(std::optional<std::uint8_t> bank) {
  return {bank ? "Erasing SRAM Bank " + QString::number(*bank) : QString("Erasing All SRAM"),
          [bank](CartOps& ops) { return bank ? ops.eraseSramBank(*bank) : ops.eraseAllSram(); }, "Erase SRAM OK.",
          "Failed to erase SRAM.", true};
}

CartCommand saveSram(const QString& file, std::optional<std::uint8_t> bank) {
  return {QString(),
          [file, bank](CartOps& ops) { return bank ? ops.saveSramBank(file, *bank) : ops.saveAllSram(file); },
          bankText(bank, "All SRAM") + " saved to " + file + ".", "Failed to save SRAM.", false};
}

CartCommand loadSram(const QString& file, std::optional<std::uint8_t> bank) {
  return {QString(),
          [file, bank](CartOps& ops) { return bank ? ops.loadSramBank(file, *bank) : ops.loadAllSram(file); },
          bankText(bank, "All SRAM") + " loaded from " + file + ".", "Failed to load SRAM.", true};
}

CartCommand saveGameSram(const QString& file) {
  return {QString(), [file](CartOps& ops) { return ops.saveGameSram(file); }, "Game-size SRAM saved to " + file + ".",
          "Failed to save SRAM.", false};
}

CartCommand loadGameSram(const QString& file) {
  return {QString(), [file](CartOps& ops) { return ops.loadGameSram(file); },
          "Game-size SRAM loaded from " + file + ".", "Failed to load SRAM.", true};
}

}  // namespace CartCommands

QString timeOutLine(std::uint64_t count) {
  return "The port timed out talking to the programmer (EPP time-out) " +
         (count == 1 ? QString("once") : QString::number(count) + " times") +
         ": check that the programmer is switched on, that the cable is plugged in at both ends, and that the "
         "port is set to EPP or ECP+EPP in the firmware setup.";
}

CartRunEnd runCartCommand(const CartCommand& command, CartOps& ops, const KeepCard& keep) {
  CartRunEnd end;
  ops.takePortFailure();  // from an earlier command
  ops.takePortTimeOuts();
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
  const std::uint64_t timeOuts = ops.takePortTimeOuts();
  // The virtual card keeps what the operation did to it, also when it stopped half way.
  const std::string keepError = keep ? keep(command.changesCard) : std::string();
  ops.forgetKeptPort();
  if (!keepError.empty()) {
    end.lines.push_back({kMessageError, QString::fromStdString(keepError)});
    end.ok = false;
  }
  if (end.aborted) {
    end.ok = false;
    return end;
  }
  if (timeOuts > 0) end.lines.push_back({kMessageError, timeOutLine(timeOuts)});
  if (end.error) {
    end.ok = false;
    return end;
  }
  // A port that could not be used: its reason, posted as the operation ended, says more than
  // the general line would and is the last one shown (but for the time-outs that led to it).
  const bool portFailed = !ops.takePortFailure().empty();
  if (end.ok)
    end.lines.push_back({kMessageSuccess, command.success});
  else if (!portFailed || !keepError.empty())
    end.lines.push_back({kMessageError, command.failure});
  return end;
}

}  // namespace quelmix
