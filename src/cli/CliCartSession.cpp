#include "cli/CliCartSession.h"

#include <QDir>
#include <cstdio>

#include "cart/PortSetting.h"
#include "cart/link/RealTimeModel.h"
#include "common/AppPaths.h"
#include "common/QuelmixError.h"

namespace quelmix::cli {

PortChoice PortChoiceFrom(const CliContext& ctx) {
  SharedOptions options;
  if (ctx.port.empty() || !SetPortForRun(options, ctx.port)) ReadStoredPort(options, AppPaths::SettingsFile());
  options.TraceFile = PathArgument(ctx.trace);
  options.CardDir = PathArgument(ctx.cardDir);
  // The context's chip has a default of 16Mb, so it is copied only when --chip was given;
  // otherwise the default would pass for a choice.
  if (ctx.chipGiven) options.SimChip = QString::fromStdString(ctx.chip);
  options.NoSnapshot = ctx.noSnapshot;
  return ChosenPort(options);
}

CliCartSession::CliCartSession(CliContext& ctx)
    : ctx_(ctx), ports_(PortChoiceFrom(ctx)), link_(nullptr, this), ops_(link_) {
  ops_.SetPortSource([this] {
    Port* port = ports_.Open();
    for (const std::string& note : ports_.TakeNotes()) Line(note);
    return port;
  });
  if (!ctx.noSnapshot) ops_.SetSnapshotDir(AppPaths::DataFile("snapshots"));
  if (ports_.Choice().kind == PortChoice::Kind::Simulator) Line(SimulatorLine(ports_.Choice()));
}

CliCartSession::~CliCartSession() = default;

std::string CliCartSession::Caption(Label label) const {
  const auto it = captions_.find(label);
  return it == captions_.end() ? std::string() : it->second;
}

int CliCartSession::Run(const CartCommand& command) {
  const auto began = std::chrono::steady_clock::now();
  const bool onSimulator = ports_.Choice().kind == PortChoice::Kind::Simulator;
  const LinkAccesses linkBegan = link_.Accesses();
  if (!command.start.isEmpty()) Line(command.start.toStdString());
  const CartRunEnd end = RunCartCommand(command, ops_, [this](bool changesCard) { return ports_.KeepCard(changesCard); });
  ClearBar();
  if (end.error) {
    try {
      std::rethrow_exception(end.error);
    } catch (const std::exception& e) {
      Line(e.what(), Say::Error);
    } catch (...) {
      Line("Unknown error.", Say::Error);
    }
  }
  for (const CartLine& line : end.lines) Line(line.text.toStdString(), line.colour == clMsgError ? Say::Error : Say::Info);
  if (onSimulator && end.ok && !end.error) {
    const std::string realTime = RealProgrammerLine(link_.Accesses() - linkBegan);
    if (!realTime.empty()) Line(realTime);
  }
  char took[64];
  std::snprintf(took, sizeof took, "Took %.2f s.",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
  Line(took, Say::Detail);
  return end.ok ? 0 : 1;
}

void CliCartSession::Line(const std::string& text, Say kind) {
  ClearBar();
  Message(ctx_, text, kind);
}

void CliCartSession::StatusMessage(MsgColour colour, const std::string& text) {
  Line(text, colour == clMsgError ? Say::Error : Say::Info);
}

// DrawBar reads the task caption from this map: it heads the bar and decides how positions are
// counted.
void CliCartSession::SetLabel(Label label, const std::string& caption) { captions_[label] = caption; }

void CliCartSession::SetProgressMax(int maximum) {
  maximum_ = maximum;
  position_ = 0;
  StartClock();
  DrawBar();
}

void CliCartSession::SetProgressPos(int position) {
  // A second pass over the banks (flash, then verify) starts the clock again.
  if (position < position_) StartClock();
  position_ = position;
  DrawBar();
}

void CliCartSession::StartClock() {
  started_ = std::chrono::steady_clock::now();
  if (ports_.Choice().kind == PortChoice::Kind::Simulator) passBegan_ = link_.Accesses();
  else passBegan_.reset();
}

// On the simulator the rate and the time left are the real programmer's through ppdev (the way
// to the port a Linux user has without the NT Patch option), from the same model as the closing
// line: the simulator itself runs thousands of times faster than the parallel port.
void CliCartSession::DrawBar() {
  if (!ctx_.terminal || ctx_.quiet || maximum_ <= 0) return;
  constexpr int kWidth = 30;
  // The flash passes count from bank 0 to the last bank's index; show them as banks done of all.
  const std::string task = Caption(Label::Task);
  const bool byIndex = task == "Flash:" || task == "Verify:";
  const int done = byIndex ? position_ + 1 : position_;
  const int total = byIndex ? maximum_ + 1 : maximum_;
  const int filled = std::min(kWidth, done * kWidth / total);
  const double seconds =
      passBegan_ ? RealMicros(link_.Accesses() - *passBegan_, PortPath::Ppdev) * 1e-6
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

void CliCartSession::ClearBar() {
  // DrawBar sets the flag only on a terminal, so the escape sequence below stays out of redirected
  // output.
  if (!barShown_) return;
  ctx_.err("\r\033[K");
  barShown_ = false;
}

}  // namespace quelmix::cli
