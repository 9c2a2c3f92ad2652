#include "core/cli/CliCartSession.h"

#include <QDir>
#include <QObject>
#include <cstdio>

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

// On the simulator the rate and the time left are the real programmer's through ppdev (the way
// to the port a Linux user has without the NT Patch option), from the same model as the closing
// line: the simulator itself runs thousands of times faster than the parallel port.
void CliCartSession::drawBar() {
  if (!ctx_.terminal || ctx_.quiet || maximum_ <= 0) return;
  constexpr int kWidth = 30;
  // The flash passes count from bank 0 to the last bank's index; show them as banks done of all.
  const std::string task = caption(LinkHost::Label::Task);
  const bool byIndex = task == "Flash:" || task == "Verify:";
  const int done = byIndex ? position_ + 1 : position_;
  const int total = byIndex ? maximum_ + 1 : maximum_;
  const int filled = std::min(kWidth, done * kWidth / total);
  const double seconds = passBegan_
                             ? realMicros(cart_.accesses() - *passBegan_, PortPath::Ppdev) * 1e-6
                             : std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  // "real:" stays short so that the longest bar (Verify:, 128/128) fits 80 columns.
  const char* const whose = passBegan_ ? "real: " : "";
  const double kb = done * 16.0;  // the bar counts 16 KB ROM banks
  char text[160];
  if (done > 0 && seconds > 0) {
    const int left = int(seconds * (total - done) / done + 0.5);
    std::snprintf(text, sizeof text, "\r%s [%-*s] %d/%d  %s%.1f KB/s, %d:%02d left", task.c_str(), kWidth,
                  std::string(filled, '#').c_str(), done, total, whose, kb / seconds, left / 60, left % 60);
  } else {
    std::snprintf(text, sizeof text, "\r%s [%-*s] %d/%d", task.c_str(), kWidth, std::string(filled, '#').c_str(), done,
                  total);
  }
  ctx_.err(text);
  barShown_ = true;
}

void CliCartSession::clearBar() {
  if (!barShown_) return;
  ctx_.err("\r\033[K");
  barShown_ = false;
}

}  // namespace quelmix::cli
