// A 2 MB flash through ppdev: the device calls the real program makes on the parallel-port
// stand-in (which counts them as the kernel's ppdev and parport_pc would see them), and what a
// system call costs on this machine against the real-time model's figure.
#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <QString>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "BenchFigures.h"
#include "BenchHarness.h"
#include "core/cart/CartOps.h"
#include "core/cart/RomImage.h"
#include "link/CartLink.h"
#include "link/RealTimeModel.h"
#include "link/sim/SimProgrammer.h"

namespace quelmix::bench {

namespace {

using Stats = std::map<std::string, double>;

// A one-byte read() of a character device that does no work: the way into a driver and back
// that every ppdev read(), write() and ioctl() takes. 0 when /dev/zero cannot be opened.
double systemCallSeconds() {
  constexpr int kCalls = 200000;
  const int fd = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char byte = 0;
  const double best = bestWall(5, [&] {
    for (int i = 0; i < kCalls; ++i)
      if (::read(fd, &byte, 1) != 1) break;
  });
  ::close(fd);
  return best / kCalls;
}

std::string writeRom(const std::string& name, std::uint8_t sizeCode) {
  RomImageSpec rom;
  rom.cartType = 0x19;
  rom.romSizeCode = sizeCode;
  const std::vector<std::uint8_t> image = buildRomImage(rom);
  const std::string file = scratchPath(name);
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
  return file;
}

// The real program's flash of file onto a new 16Mb card behind the stand-in; its counts, empty
// when the run failed (why says how).
Stats flashThroughStandIn(const std::string& file, std::string* why) {
  const QString dir = QString::fromStdString(scratchPath("standin"));
  QDir(dir).removeRecursively();
  QDir().mkpath(dir + "/proc");
  const QString stats = dir + "/stats.txt";
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
  env.insert("LD_PRELOAD", QUELMIX_FAKEPARPORT);
  env.insert("QUELMIX_SIM_TIMING", "instant");
  env.insert("QUELMIX_FAKEPP_CARD", dir + "/card");
  env.insert("QUELMIX_FAKEPP_CHIP", "16Mb");
  env.insert("QUELMIX_PARPORT_PROC", dir + "/proc");
  env.insert("QUELMIX_FAKEPP_STATS", stats);
  QProcess p;
  p.setProcessEnvironment(env);
  p.setWorkingDirectory(dir);
  p.start(QUELMIX_BINARY,
          {"--data-dir", dir + "/data", "--yes", "--port", "/dev/parportFAKE", "flash", QString::fromStdString(file)});
  if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    p.kill();
    *why = "quelmix flash through the stand-in failed: " + p.readAllStandardError().toStdString();
    return {};
  }
  Stats counts;
  std::ifstream in(stats.toStdString());
  std::string name;
  double value = 0;
  while (in >> name >> value) counts[name] = value;
  if (counts.empty()) *why = "the stand-in wrote no counts to " + stats.toStdString();
  return counts;
}

// The same flash on the built-in simulator: what the link asked of the port.
LinkAccesses flashOnSimulator(const std::string& file, bool* ok) {
  sim::SimConfig config;
  config.chip = sim::ChipModel::Flash16Mb;
  config.timing = {0, 0, 0, 0, 2};
  sim::SimProgrammer card(config);
  class Quiet : public LinkHost {
  public:
    void statusMessage(MessageColour, const std::string&) override { ++messages; }
    void setLabel(Label, const std::string&) override {}
    void setProgressMax(int) override {}
    void setProgressPos(int) override {}
    void setAction(const std::string&, std::optional<std::uint32_t>) override {}
    void pump() override {}
    std::uint16_t portBase() override { return 0x378; }
    bool directIoFirst() override { return false; }
    int messages = 0;
  } host;
  CartLink link(&card, &host);
  CartOps ops(link);
  *ok = ops.flashRom(QString::fromStdString(file)) && host.messages == 0;
  return link.accesses();
}

std::string count(double n) { return std::to_string(std::uint64_t(n)); }

}  // namespace

void addPortFigures(Table& table) {
  note("a system call");
  const double call = systemCallSeconds();
  table.shown("system call (a 1-byte read() of /dev/zero) on this machine vs the model's figure", call,
              kSystemCallMicros * 1e-6, seconds);

  note("a 2 MB flash through ppdev on the stand-in");
  const std::string file = writeRom("port-2mb.gb", 6);
  const std::string caption = "flash 2 MB on 16Mb card through ppdev";
  bool simOk = false;
  const LinkAccesses link = flashOnSimulator(file, &simOk);
  std::string why;
  const Stats stats = flashThroughStandIn(file, &why);
  if (!simOk) {
    table.failed(caption, "the simulated card did not take the image");
    return;
  }
  if (stats.empty()) {
    table.failed(caption, why);
    return;
  }
  auto stat = [&](const char* name) {
    const auto it = stats.find(name);
    return it == stats.end() ? 0.0 : it->second;
  };
  // Every call but those of the runs moves one cycle: the runs' calls are what is left once the
  // single cycles are taken away.
  const double singles = stat("cycles") - double(link.blockBytes);
  const double runCalls = stat("cycle_calls") - singles;
  table.limit(caption + ": read()/write() calls for the " + count(double(link.blockRuns)) + " runs of data cycles",
              runCalls, 50000, count);
  table.limit(caption + ": device calls in all", stat("calls"), 8.5e6, count);
  table.shown(caption + ": PPSETMODE calls vs the link's switches of cycle kind", stat("PPSETMODE"),
              double(link.cycleSwitches), count);

  // The model's ppdev time (the flash group has it against direct I/O) beside the same from the
  // stand-in's own counts: every call at kSystemCallMicros, every port instruction the
  // kernel's routines made at kPortInstructionMicros, plus the chips' busy times.
  const double ppdev = realMicros(link, PortPath::Ppdev) * 1e-6;
  const double counted =
      (stat("calls") * kSystemCallMicros + stat("port_instructions") * kPortInstructionMicros + chipBusyMicros(link)) *
      1e-6;
  table.shown(caption + ": time from the stand-in's counts vs the model", counted, ppdev, seconds);
}

}  // namespace quelmix::bench
