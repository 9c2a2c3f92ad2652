#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/cart/CartCommands.h"
#include "core/cart/CartOps.h"
#include "core/cart/CartPorts.h"
#include "link/CartLink.h"
#include "core/cli/CliOutput.h"
#include "core/cli/CliRegistry.h"

namespace quelmix::cli {

// The port choice that the global options name (--port, --trace, --card, --chip).
PortChoice portChoiceFrom(const CliContext& ctx);

// One cartridge session of the command line: the link on the chosen port, the operations on it,
// and a host that prints what the cartridge pane would show: every message on its own line of
// stderr, and a progress bar with rate and time left when stderr is a terminal.
class CliCartSession : private LinkHost {
public:
  explicit CliCartSession(CliContext& ctx);
  ~CliCartSession() override;

  // A caption the pane would show (lblGBExchanger, lblFlashRamSize, pnlTask).
  std::string caption(Label label) const;

  // Runs command with the lines the pane would post: its start line, the operation's own lines,
  // then its closing lines. An error the pane shows in its error box is printed instead of the
  // closing line. Returns the exit status: 0 success, 1 failure.
  int run(const CartCommand& command);

private:
  void statusMessage(MsgColour colour, const std::string& text) override;
  void statusDetail(const std::string& text) override { line(text, Say::Error); }
  void setLabel(Label label, const std::string& caption) override;
  void setProgressMax(int maximum) override;
  void setProgressPos(int position) override;
  void setAction(const std::string&, std::optional<std::uint32_t>) override {}
  void pump() override { ports_.pumpTurn(); }
  std::uint16_t portBase() override { return ports_.choice().base; }
  bool windowsNtPatch() override { return false; }

  void line(const std::string& text, Say kind = Say::Info);
  void startClock();
  void drawBar();
  void clearBar();

  CliContext& ctx_;
  CartPorts ports_;
  CartLink link_;
  CartOps ops_;
  std::map<Label, std::string> captions_;
  int maximum_ = 0;
  int position_ = 0;
  bool barShown_ = false;
  std::chrono::steady_clock::time_point started_;
  std::optional<LinkAccesses> passBegan_;  // the link's tally then (simulator only)
};

}  // namespace quelmix::cli
