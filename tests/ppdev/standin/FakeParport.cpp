// A stand-in for a PC parallel port with the GB Exchanger on it, loaded into the program with
// LD_PRELOAD. It answers the kernel's ppdev interface on one device path (open, ioctl,
// read/write, close) the way ppdev and parport_pc do, and the port instructions of the direct
// I/O back end (ioperm and the quelmix_raw_io hook), and drives the simulated programmer with a
// virtual card in a folder. Every register access it sees goes to a trace file in the program's
// own trace format, so a test can compare the wire with the program's --trace.
//
// Settings, from the environment:
//   QUELMIX_FAKEPP_DEVICE  the device path answered (default /dev/parportFAKE)
//   QUELMIX_FAKEPP_BASE    the port base of the registers in the trace and for ioperm (default 0x378)
//   QUELMIX_FAKEPP_CARD    the virtual card's folder (loaded at the first use, written at close)
//   QUELMIX_FAKEPP_CHIP    4Mb, 16Mb (default) or none: the chip of a card that is not there yet
//   QUELMIX_FAKEPP_TRACE   the trace file, written afresh by each process
//   QUELMIX_FAKEPP_FAULT   comma list: no-programmer, no-epp, claim-busy, claim-nxio, open-eacces,
//                          open-enoent, ioperm-eperm, stuck-data=MASK (cartridge data lines that read 1)
//   QUELMIX_SIM_TIMING     as for the program's own simulator
// Anything the kernel would refuse or that would hang it is reported on stderr and in the trace
// as a line starting "violation:".
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "cart/port/RawIoPort.h"
#include "cart/port/TracePort.h"
#include "cart/sim/SimProgrammer.h"

#define EXPORTED extern "C" __attribute__((visibility("default")))

namespace {

using quelmix::sim::ChipModel;
using quelmix::sim::SimProgrammer;

std::string Env(const char* name, const char* fallback = "") {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

bool HasFault(const std::string& name) {
  const std::string list = "," + Env("QUELMIX_FAKEPP_FAULT") + ",";
  return list.find("," + name + ",") != std::string::npos || list.find("," + name + "=") != std::string::npos;
}

unsigned FaultValue(const std::string& name) {
  const std::string list = "," + Env("QUELMIX_FAKEPP_FAULT") + ",";
  const std::size_t at = list.find("," + name + "=");
  return at == std::string::npos ? 0 : unsigned(std::strtoul(list.c_str() + at + name.size() + 2, nullptr, 0));
}

template <class F>
F Real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// The machine behind the port: the simulated programmer, its card and the trace of the wire.
struct Machine {
  std::recursive_mutex lock;
  std::uint16_t base = std::uint16_t(std::strtoul(Env("QUELMIX_FAKEPP_BASE", "0x378").c_str(), nullptr, 0));
  std::string card = Env("QUELMIX_FAKEPP_CARD");
  std::unique_ptr<SimProgrammer> sim;
  std::unique_ptr<std::ofstream> traceFile;
  std::unique_ptr<quelmix::TracePort> trace;

  quelmix::Port& Wire() {
    if (!sim) {
      quelmix::sim::SimConfig config;
      config.base = base;
      const std::string chip = Env("QUELMIX_FAKEPP_CHIP", "16Mb");
      config.chip = chip == "4Mb" ? ChipModel::Flash4Mb : chip == "none" ? ChipModel::None : ChipModel::Flash16Mb;
      config.timing = quelmix::sim::TimingFromEnvironment();
      sim = std::make_unique<SimProgrammer>(config);
      if (!card.empty()) sim->LoadCard(card);
      quelmix::sim::SimFaults faults;
      faults.noProgrammer = HasFault("no-programmer");
      faults.stuckDataLines = std::uint8_t(FaultValue("stuck-data"));
      sim->SetFaults(faults);
      const std::string path = Env("QUELMIX_FAKEPP_TRACE");
      if (!path.empty()) {
        traceFile = std::make_unique<std::ofstream>(path, std::ios::trunc | std::ios::binary);
        trace = std::make_unique<quelmix::TracePort>(*sim, *traceFile);
      }
    }
    if (trace) return *trace;
    return *sim;
  }

  std::uint8_t In(std::uint16_t offset) { return Wire().PortIn(std::uint16_t(base + offset)); }
  void Out(std::uint16_t offset, std::uint8_t value) { Wire().PortOut(std::uint16_t(base + offset), value); }

  void Violation(const std::string& text) {
    std::fprintf(stderr, "fake parport: %s\n", text.c_str());
    if (traceFile) *traceFile << "violation: " << text << "\n" << std::flush;
  }

  void Keep() {
    if (traceFile) traceFile->flush();
    if (!sim || card.empty()) return;
    std::error_code ignored;
    std::filesystem::create_directories(card, ignored);
    sim->SaveCard(card);
  }

  ~Machine() {
    try {
      Keep();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "fake parport: cannot keep the card: %s\n", e.what());
    }
  }
};

Machine& TheMachine() {
  static Machine machine;
  return machine;
}

// One open file of the device, as ppdev keeps it (struct pp_struct).
struct OpenDevice {
  std::atomic<int> fd{-1};  // looked at by every read and write of the process, on any thread
  bool nonBlocking = false;
  bool claimed = false;
  int mode = IEEE1284_MODE_COMPAT;
  std::uint8_t control = 0x0C;  // parport_pc's initial control register
};

constexpr int kMaxOpen = 4;
OpenDevice g_open[kMaxOpen];

OpenDevice* Find(int fd) {
  if (fd < 0) return nullptr;
  for (OpenDevice& d : g_open)
    if (d.fd == fd) return &d;
  return nullptr;
}

bool IsTheDevice(const char* path) { return path && Env("QUELMIX_FAKEPP_DEVICE", "/dev/parportFAKE") == path; }

unsigned PortModes() {
  unsigned modes = PARPORT_MODE_PCSPP | PARPORT_MODE_TRISTATE | PARPORT_MODE_ECP | PARPORT_MODE_COMPAT;
  if (!HasFault("no-epp")) modes |= PARPORT_MODE_EPP;
  return modes;
}

int Fail(int error) {
  errno = error;
  return -1;
}

int OpenDeviceFile(int flags) {
  if (HasFault("open-enoent")) return Fail(ENOENT);
  if (HasFault("open-eacces")) return Fail(EACCES);
  std::lock_guard guard(TheMachine().lock);
  for (OpenDevice& d : g_open) {
    if (d.fd >= 0) continue;
    // A real descriptor keeps the number unique and makes close and dup behave.
    const int fd = Real<int (*)(const char*, int, ...)>("open")("/dev/null", O_RDWR | (flags & O_CLOEXEC));
    if (fd < 0) return fd;
    d.nonBlocking = (flags & O_NONBLOCK) != 0;
    d.claimed = false;
    d.mode = IEEE1284_MODE_COMPAT;
    d.control = 0x0C;
    d.fd = fd;
    return fd;
  }
  return Fail(EMFILE);
}

bool EppMode(const OpenDevice& d) { return (d.mode & ~(IEEE1284_DEVICEID | IEEE1284_ADDR)) == IEEE1284_MODE_EPP; }

// No programmer handshakes the cycle, or the port has no EPP hardware: parport_pc sees the
// time-out bit after the cycle, clears it and counts the byte as not moved.
bool CycleTimesOut() { return HasFault("no-programmer") || HasFault("no-epp"); }

ssize_t DeviceWrite(OpenDevice& d, const void* buffer, size_t count) {
  Machine& m = TheMachine();
  std::lock_guard guard(m.lock);
  if (!d.claimed) return Fail(EINVAL);
  if (!EppMode(d)) {
    m.Violation("write() in IEEE 1284 mode " + std::to_string(d.mode) + " instead of EPP");
    return Fail(EIO);
  }
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  const std::uint16_t offset = (d.mode & IEEE1284_ADDR) ? 3 : 4;
  size_t written = 0;
  for (; written < count; ++written) {
    m.Out(offset, bytes[written]);
    if (CycleTimesOut()) break;
  }
  // Without O_NONBLOCK ppdev would go on trying; with it, what was moved (0 on a time-out).
  if (written < count && !d.nonBlocking && written == 0) {
    m.Violation("a blocking EPP write that nothing answers never returns");
    return Fail(EINTR);
  }
  return ssize_t(written);
}

ssize_t DeviceRead(OpenDevice& d, void* buffer, size_t count) {
  Machine& m = TheMachine();
  std::lock_guard guard(m.lock);
  if (!d.claimed) return Fail(EINVAL);
  if (count == 0) return 0;
  if (!EppMode(d)) {
    m.Violation("read() in IEEE 1284 mode " + std::to_string(d.mode) + " instead of EPP");
    return Fail(EIO);
  }
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  const std::uint16_t offset = (d.mode & IEEE1284_ADDR) ? 3 : 4;
  size_t got = 0;
  for (; got < count; ++got) {
    const std::uint8_t value = m.In(offset);
    if (CycleTimesOut()) break;
    bytes[got] = value;
  }
  if (got > 0) return ssize_t(got);
  if (d.nonBlocking) return Fail(EAGAIN);
  m.Violation("a blocking EPP read that nothing answers never returns");
  return Fail(EINTR);
}

int DeviceIoctl(OpenDevice& d, unsigned long request, void* arg) {
  Machine& m = TheMachine();
  std::lock_guard guard(m.lock);
  auto* byte = static_cast<std::uint8_t*>(arg);
  // These need no claim.
  switch (request) {
    case PPCLAIM:
      if (d.claimed) return Fail(EINVAL);
      if (HasFault("claim-nxio")) return Fail(ENXIO);  // no port behind this minor
      if (HasFault("claim-busy")) return Fail(EBUSY);  // another driver holds it exclusively
      d.claimed = true;
      m.Wire();
      return 0;
    case PPEXCL:
      return 0;
    case PPSETMODE:
      d.mode = *static_cast<int*>(arg);
      return 0;
    case PPGETMODE:
      *static_cast<int*>(arg) = d.mode;
      return 0;
    case PPGETMODES:
      *static_cast<unsigned*>(arg) = PortModes();
      return 0;
    case PPSETFLAGS:
    case PPGETFLAGS:
      if (request == PPGETFLAGS) *static_cast<int*>(arg) = 0;
      return 0;
  }
  if (!d.claimed) return Fail(EINVAL);
  switch (request) {
    case PPRELEASE:
      d.claimed = false;
      return 0;
    case PPRSTATUS:
      *byte = m.In(1);
      return 0;
    case PPRDATA:
      *byte = m.In(0);
      return 0;
    case PPWDATA:
      m.Out(0, *byte);
      return 0;
    case PPRCONTROL:
      *byte = d.control;
      return 0;
    case PPWCONTROL: {
      // parport_pc changes only strobe, auto feed, init and select this way; the direction
      // bit turns the data lines round (and nothing turns them back), the rest is not written.
      if (*byte & 0x20) m.Violation("PPWCONTROL with the direction bit: parport_pc reverses the data lines for good");
      d.control = std::uint8_t((d.control & ~0x0F) | (*byte & 0x0F));
      m.Out(2, d.control);
      return 0;
    }
  }
  m.Violation("ioctl " + std::to_string(request) + " that this port does not answer");
  return Fail(EINVAL);
}

// ---- Direct port I/O

unsigned long g_ioFrom = 0, g_ioCount = 0;

std::uint16_t RawOffset(std::uint16_t port) {
  Machine& m = TheMachine();
  if (port < g_ioFrom || port >= g_ioFrom + g_ioCount || port < m.base || port >= m.base + 5) {
    // The kernel would end the process with SIGSEGV.
    m.Violation("in/out at a port without ioperm: " + std::to_string(port));
    std::abort();
  }
  return std::uint16_t(port - m.base);
}

std::uint8_t RawIn(std::uint16_t port) {
  std::lock_guard guard(TheMachine().lock);
  return TheMachine().In(RawOffset(port));
}

void RawOut(std::uint16_t port, std::uint8_t value) {
  std::lock_guard guard(TheMachine().lock);
  TheMachine().Out(RawOffset(port), value);
}

}  // namespace

EXPORTED const quelmix::RawIoInstructions quelmix_raw_io = {RawIn, RawOut};

// For tests running inside the program: whether the port is held (a device file open or
// port I/O granted).
EXPORTED int quelmix_fakepp_held() {
  std::lock_guard guard(TheMachine().lock);
  int held = g_ioCount > 0 ? 1 : 0;
  for (const OpenDevice& d : g_open) held += d.fd >= 0 ? 1 : 0;
  return held;
}

EXPORTED int ioperm(unsigned long from, unsigned long num, int turnOn) {
  if (HasFault("ioperm-eperm")) return Fail(EPERM);
  std::lock_guard guard(TheMachine().lock);
  if (turnOn) {
    g_ioFrom = from;
    g_ioCount = num;
    TheMachine().Wire();
  } else {
    g_ioCount = 0;
    TheMachine().Keep();
  }
  return 0;
}

// ---- The file calls

namespace {
// open and open64 are one call on a 64-bit system.
int OpenCommon(const char* path, int flags, mode_t mode) {
  if (IsTheDevice(path)) return OpenDeviceFile(flags);
  return Real<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}
mode_t ModeArgument(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) ? mode_t(va_arg(args, int)) : 0;
}
}  // namespace

EXPORTED int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  return OpenCommon(path, flags, mode);
}

EXPORTED int open64(const char* path, int flags, ...) __attribute__((alias("open")));
EXPORTED int __open_2(const char* path, int flags) { return OpenCommon(path, flags, 0); }
EXPORTED int __open64_2(const char* path, int flags) __attribute__((alias("__open_2")));

EXPORTED int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  if (IsTheDevice(path)) return OpenDeviceFile(flags);
  return Real<int (*)(int, const char*, int, ...)>("openat")(dir, path, flags, mode);
}

EXPORTED int close(int fd) {
  {
    std::lock_guard guard(TheMachine().lock);
    if (OpenDevice* d = Find(fd)) {
      d->fd = -1;
      d->claimed = false;  // ppdev releases the port of a file that is closed while claimed
      TheMachine().Keep();
    }
  }
  return Real<int (*)(int)>("close")(fd);
}

EXPORTED ssize_t read(int fd, void* buffer, size_t count) {
  if (OpenDevice* d = Find(fd)) return DeviceRead(*d, buffer, count);
  return Real<ssize_t (*)(int, void*, size_t)>("read")(fd, buffer, count);
}

EXPORTED ssize_t __read_chk(int fd, void* buffer, size_t count, size_t) { return read(fd, buffer, count); }

EXPORTED ssize_t write(int fd, const void* buffer, size_t count) {
  if (OpenDevice* d = Find(fd)) return DeviceWrite(*d, buffer, count);
  return Real<ssize_t (*)(int, const void*, size_t)>("write")(fd, buffer, count);
}

EXPORTED int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  if (OpenDevice* d = Find(fd)) return DeviceIoctl(*d, request, arg);
  return Real<int (*)(int, unsigned long, ...)>("ioctl")(fd, request, arg);
}
