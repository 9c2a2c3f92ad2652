#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "link/MessageColours.h"

namespace quelmix {

// The only way the link and the cartridge file operations talk upward. The cartridge pane
// implements it with its widgets (through queued signals when the work runs on the worker
// thread); tests and the command line implement it with plain recorders.
class LinkHost {
public:
  enum class Label { GBExchanger, FlashRamSize, Task };

  virtual ~LinkHost() = default;
  virtual void statusMessage(MessageColour colour, const std::string& text) = 0;
  // More about the failure just posted (sizes, ranges), for a host with room for it; the pane's
  // one-line message keeps the short text alone.
  virtual void statusDetail(const std::string& /*text*/) {}
  virtual void setLabel(Label label, const std::string& caption) = 0;
  virtual void setProgressMax(int maximum) = 0;
  virtual void setProgressPos(int position) = 0;
  // Caption of pnlAction; colour is set only when the letter has one of its own.
  virtual void setAction(const std::string& letter, std::optional<std::uint32_t> colour) = 0;
  // One turn of the message pump. May throw LinkAborted when the user closes the window.
  virtual void pump() = 0;
  // Whether the operation should stop now (the window is closing). Asked between completion
  // polls, which make no pump turns; a true answer ends the operation with LinkAborted.
  virtual bool aborted() { return false; }
  // Shared option values, read at every card check.
  virtual std::uint16_t portBase() = 0;
  virtual bool directIoFirst() = 0;
};

// Thrown from Pump() to end an operation early (window closing). Not a hardware result.
struct LinkAborted {};

}  // namespace quelmix
