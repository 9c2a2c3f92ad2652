#pragma once
#include <QString>
#include <functional>

#include "app/UfrmQuelmPane.h"

namespace quelmix {

// The cartridge pane: owns the link and runs every cartridge operation, one at a time, on its
// worker thread.
class TfrmExchangerTalk : public TfrmQuelmPane {
  Q_OBJECT
public:
  explicit TfrmExchangerTalk(QWidget* owner = nullptr);

  // True while a cartridge operation runs.
  bool Busy() const;
  // Starts FlashRom(file) on the worker; done(result) runs on the UI thread afterwards.
  // Refused (false returned, a clear message posted, done never called) while another runs.
  bool StartFlashRom(const QString& file, std::function<void(bool)> done);
  // The main menu's Erase > Flash Rom and Erase > SRAM, with their start and result lines.
  void FlashRom1Click();
  void SRAM1Click();
};

}  // namespace quelmix
