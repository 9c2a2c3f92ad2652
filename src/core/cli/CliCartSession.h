#pragma once
#include <chrono>
#include <optional>
#include <string>

#include "core/cart/CartCommands.h"
#include "core/cart/CartPorts.h"
#include "core/cart/CartSession.h"
#include "core/cli/CliOutput.h"
#include "core/cli/CliRegistry.h"

namespace quelmix::cli {

// The port choice that the global options name (--port, --trace, --card, --chip).
PortChoice portChoiceFrom(const CliContext& ctx);

// What one drawing of the progress bar says.
struct BarFigures {
  std::string task;        // "Flash:", "Verify:", "Backup:"
  int done = 0;            // banks done
  int total = 0;           // of all banks
  bool timed = false;      // the rate and time left below are known
  bool real = false;       // they are the real programmer's (on the simulator): "real: "
  double kbPerSecond = 0;  // the rate
  int secondsLeft = 0;     // the time left
};

// The bar's line, fitted into columns less one, so that the cursor never reaches the last column
// and the line never wraps ("\r" goes back only to the start of the last row). A narrow terminal
// first loses the rate, then the bar gets shorter (down to 10 cells), then the time left goes,
// then the bar; below the task and the count, nothing is left ("").
std::string barText(const BarFigures& figures, int columns);

// On the simulated programmer, says so once per run, even with -q: a CliCartSession says it when it
// is made, and a command that asks before it makes one says it before the question.
void sayPort(CliContext& ctx);

// The command line's CartSession, and the printer of what it reports: what the
// cartridge pane would show, every message on its own line of stderr, and a progress bar with
// rate and time left when stderr is a terminal. Operations run on the calling thread.
class CliCartSession {
public:
  explicit CliCartSession(CliContext& ctx);

  // A caption the pane would show (lblGBExchanger, lblFlashRamSize, pnlTask).
  std::string caption(LinkHost::Label label) const;

  // Runs command with the lines the pane would post: its start line, the operation's own lines,
  // then its closing lines. An error the pane shows in its error box is printed instead of the
  // closing line. Returns the exit status: 0 success, 1 failure.
  int run(const CartCommand& command);

private:
  void line(const std::string& text, Say kind = Say::Info);
  void startClock();
  void drawBar();
  void clearBar();

  CliContext& ctx_;
  const PortChoice choice_;
  CartSession cart_;
  int maximum_ = 0;
  int position_ = 0;
  bool barShown_ = false;
  std::chrono::steady_clock::time_point started_;
  std::optional<LinkAccesses> passBegan_;  // the link's tally then (simulator only)
};

}  // namespace quelmix::cli
