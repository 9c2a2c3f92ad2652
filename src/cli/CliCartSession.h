#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "cart/CartCommands.h"
#include "cart/CartOps.h"
#include "cart/CartPorts.h"
#include "cart/link/CartLink.h"
#include "cli/CliOutput.h"
#include "cli/CliRegistry.h"

namespace quelmix::cli {

// The port choice that the global options name (--port, --trace, --card, --chip).
PortChoice PortChoiceFrom(const CliContext& ctx);

// One cartridge session of the command line: the link on the chosen port, the operations on it,
// and a host that prints what the cartridge pane would show: every message on its own line of
// stderr, and a progress bar with rate and time left when stderr is a terminal.
class CliCartSession : private LinkHost {
public:
  explicit CliCartSession(CliContext& ctx);
  ~CliCartSession() override;

  // A caption the pane would show (lblGBExchanger, lblFlashRamSize, pnlTask).
  std::string Caption(Label label) const;

  // Runs command with the lines the pane would post: its start line, the operation's own lines,
  // then its closing lines. An error the pane shows in its error box is printed instead of the
  // closing line. Returns the exit status: 0 success, 1 failure.
  int Run(const CartCommand& command);

private:
  void StatusMessage(MsgColour colour, const std::string& text) override;
  void StatusDetail(const std::string& text) override { Line(text, Say::Error); }
  void SetLabel(Label label, const std::string& caption) override;
  void SetProgressMax(int maximum) override;
  void SetProgressPos(int position) override;
  void SetAction(const std::string&, std::optional<std::uint32_t>) override {}
  void Pump() override { ports_.PumpTurn(); }
  std::uint16_t PortBase() override { return ports_.Choice().base; }
  bool WindowsNTPatch() override { return false; }

  void Line(const std::string& text, Say kind = Say::Info);
  void StartClock();
  void DrawBar();
  void ClearBar();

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
