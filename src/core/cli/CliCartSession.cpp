#include "core/cli/CliCartSession.h"

#include <QDir>
#include <QObject>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/cart/PortSetting.h"
#include "link/RealTimeModel.h"
#include "core/common/AppPaths.h"
#include "core/common/QuelmixError.h"

namespace quelmix::cli {

PortChoice portChoiceFrom(const CliContext& ctx) {
  SharedOptions options;
  if (ctx.port.empty() || !setPortForRun(options, ctx.port)) readStoredPort(options, AppPaths::settingsFile());
  options.traceFile = pathArgument(ctx.trace);
  options.cardDir = pathArgument(ctx.cardDir);
  if (ctx.chipGiven) options.simChip = QString::fromStdString(ctx.chip);
  options.noSnapshot = ctx.noSnapshot;
  return chosenPort(options);
}

void sayPort(CliContext& ctx) {
  if (ctx.portSaid) return;
  ctx.portSaid = true;
  const PortChoice choice = portChoiceFrom(ctx);
  if (choice.kind == PortChoice::Kind::Simulator) message(ctx, simulatorLine(choice), Say::Always);
}

CliCartSession::CliCartSession(CliContext& ctx) : ctx_(ctx), choice_(portChoiceFrom(ctx)) {
  cart_.setSetupSource([this] { return CartSetup{choice_, false}; });
  QObject::connect(&cart_, &CartSession::messagePosted, [this](MessageColour colour, const QString& text) {
    line(text.toStdString(), colour == kMessageError ? Say::Error : Say::Info);
  });
  QObject::connect(&cart_, &CartSession::detailPosted,
                   [this](const QString& text) { line(text.toStdString(), Say::Error); });
  QObject::connect(&cart_, &CartSession::notePosted, [this](const QString& text) { line(text.toStdString()); });
  QObject::connect(&cart_, &CartSession::progressRangeChanged, [this](int maximum) {
    maximum_ = maximum;
    position_ = 0;
    startClock();
    drawBar();
  });
  QObject::connect(&cart_, &CartSession::progressChanged, [this](int position) {
    // A second pass over the banks (flash, then verify) starts the clock again.
    if (position < position_) startClock();
    position_ = position;
    drawBar();
  });
  sayPort(ctx);
}

std::string CliCartSession::caption(LinkHost::Label label) const { return cart_.caption(label).toStdString(); }

int CliCartSession::run(const CartCommand& command) {
  const auto began = std::chrono::steady_clock::now();
  const CartRunEnd end = cart_.runToEnd(command);
  clearBar();
  if (end.error) {
    try {
      std::rethrow_exception(end.error);
    } catch (const std::exception& e) {
      line(e.what(), Say::Error);
    } catch (...) {
      line("Unknown error.", Say::Error);
    }
  }
  for (const CartLine& each : end.lines)
    line(each.text.toStdString(), each.colour == kMessageError ? Say::Error : Say::Info);
  char took[64];
  std::snprintf(took, sizeof took, "Took %.2f s.",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
  line(took, Say::Detail);
  return end.ok ? 0 : 1;
}

void CliCartSession::line(const std::string& text, Say kind) {
  clearBar();
  message(ctx_, text, kind);
}

void CliCartSession::startClock() {
  started_ = std::chrono::steady_clock::now();
  if (choice_.kind == PortChoice::Kind::Simulator)
    passBegan_ = cart_.accesses();
  else
    passBegan_.reset();
}

std::string barText(const BarFigures& figures, int columns) {
  constexpr int kCells = 30;     // the bar's cells on a terminal of 80 columns or more
  constexpr int kFewCells = 10;  // fewer tell too little: the count alone says as much
  const int room = columns - 1;
  const std::string count = std::to_string(figures.done) + "/" + std::to_string(figures.total);
  // The texts after the bar, longest first, each with the most and the fewest cells it is shown
  // with: the rate goes before the bar gets shorter, the time left before the bar goes.
  struct Tail {
    std::string text;
    int most;
    int fewest;
  };
  std::vector<Tail> tails;
  if (figures.timed) {
    char left[32], rate[32];
    std::snprintf(left, sizeof left, "%d:%02d left", figures.secondsLeft / 60, figures.secondsLeft % 60);
    std::snprintf(rate, sizeof rate, "%.1f KB/s, ", figures.kbPerSecond);
    const std::string whose = std::string("  ") + (figures.real ? "real: " : "");
    tails = {{whose + rate + left, kCells, kCells}, {whose + left, kCells, kFewCells}, {"", kFewCells, kFewCells}};
  } else {
    tails = {{"", kCells, kFewCells}};
  }
  // "Flash: [" and "] 12/64" around the cells.
  const int frame = int(figures.task.size() + 2 + 2 + count.size());
  for (const Tail& tail : tails) {
    const int cells = std::min(tail.most, room - frame - int(tail.text.size()));
    if (cells < tail.fewest) continue;
    const int filled = figures.total > 0 ? std::min(cells, figures.done * cells / figures.total) : 0;
    return figures.task + " [" + std::string(filled, '#') + std::string(cells - filled, ' ') + "] " + count + tail.text;
  }
  const std::string bare = figures.task + " " + count;
  return int(bare.size()) <= room ? bare : "";
}

// On the simulator the rate and the time left are the real programmer's through ppdev (the way
// to the port a Linux user has without the NT Patch option), from the same model as the closing
// line: the simulator itself runs thousands of times faster than the parallel port.
void CliCartSession::drawBar() {
  if (!ctx_.terminal || ctx_.quiet || maximum_ <= 0) return;
  BarFigures figures;
  // The flash passes count from bank 0 to the last bank's index; show them as banks done of all.
  figures.task = caption(LinkHost::Label::Task);
  const bool byIndex = figures.task == "Flash:" || figures.task == "Verify:";
  figures.done = byIndex ? position_ + 1 : position_;
  figures.total = byIndex ? maximum_ + 1 : maximum_;
  const double seconds = passBegan_
                             ? realMicros(cart_.accesses() - *passBegan_, PortPath::Ppdev) * 1e-6
                             : std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  if (figures.done > 0 && seconds > 0) {
    figures.timed = true;
    figures.real = passBegan_.has_value();
    figures.kbPerSecond = figures.done * 16.0 / seconds;  // the bar counts 16 KB ROM banks
    figures.secondsLeft = int(seconds * (figures.total - figures.done) / figures.done + 0.5);
  }
  // The width now, so that a resized terminal gets a bar that fits at once.
  const std::string text = barText(figures, ctx_.barWidth ? ctx_.barWidth() : 80);
  if (text.empty()) {
    clearBar();
    return;
  }
  // Clearing what is right of the line removes the end of a longer one drawn before.
  ctx_.err("\r" + text + "\033[K");
  barShown_ = true;
}

void CliCartSession::clearBar() {
  if (!barShown_) return;
  ctx_.err("\r\033[K");
  barShown_ = false;
}

}  // namespace quelmix::cli
