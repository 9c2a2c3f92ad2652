// A stand-in for a PC parallel port with the GB Exchanger on it, loaded into the program with
// LD_PRELOAD. It answers the kernel's ppdev interface on one device path (open, ioctl,
// read/write, close) the way ppdev.c, share.c and parport_pc.c do, and the port instructions of
// the direct I/O back end (ioperm and the quelmix_raw_io hook) the way the hardware and
// arch/x86's ioperm do, and drives the simulated programmer with a virtual card in a folder.
// The link's traffic (address and data cycles, the control values it asks for, its status write)
// goes to a trace file in the program's own trace format, so a test can compare the wire with
// the program's --trace; the kernel's and the back end's own accesses (status reads, ECR,
// forced control writes, time-out clears) change only the modelled port (PcPort.h) and the counts.
//
// Settings, from the environment:
//   QUELMIX_FAKEPP_DEVICE   the device path answered (default /dev/parportFAKE)
//   QUELMIX_FAKEPP_BASE     the port base of the registers in the trace and for ioperm (default 0x378)
//   QUELMIX_FAKEPP_BASE_HI  a PCI card's second base, whose +2 is the ECR of pci-ecp-epp (default 0xd800)
//   QUELMIX_FAKEPP_PORT     epp (default), ecp-epp, pci-ecp-epp, ecp-no-epp or spp (PcPort.h)
//   QUELMIX_FAKEPP_CHIPSET  how the EPP time-out latch clears: write1 (default), write0, read, smsc
//   QUELMIX_FAKEPP_CARD     the virtual card's folder (loaded at the first use, written at close)
//   QUELMIX_FAKEPP_CHIP     4Mb, 16Mb (default) or none: the chip of a card that is not there yet
//   QUELMIX_FAKEPP_TRACE    the trace file, written afresh by each process
//   QUELMIX_FAKEPP_HOLDER   a file: while any process holds an exclusive flock on it, another
//                           program holds the port and PPCLAIM waits
//   QUELMIX_FAKEPP_STATS    a file of "name value" lines (Stats), written at every close of the
//                           device and at exit
//   QUELMIX_FAKEPP_FAULT    comma list: no-programmer, no-epp, claim-nxio, open-eacces, open-enoent,
//                           ioperm-eperm, lockdown (ioperm refused to anyone), stuck-data=MASK
//                           (cartridge data lines that read 1), timeout-at=N (the Nth EPP cycle of
//                           the process, from 1, is not handshaken)
//   QUELMIX_SIM_TIMING      as for the program's own simulator
// Anything the kernel would refuse, that would hang it or that leaves the port worse than it was
// is reported on stderr and in the trace as a line starting "violation:".
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "PcPort.h"
#include "link/HexText.h"
#include "link/port/RawIoPort.h"
#include "link/port/TracePort.h"
#include "link/sim/SimProgrammer.h"

#define EXPORTED extern "C" __attribute__((visibility("default")))

namespace {

using quelmix::hexText;
using quelmix::sim::ChipModel;
using quelmix::sim::SimProgrammer;
using standin::Chipset;
using standin::KernelPort;
using standin::PcPort;
using standin::PortKind;

std::string env(const char* name, const char* fallback = "") {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

std::vector<std::string> faultWords() {
  std::vector<std::string> words;
  const std::string list = env("QUELMIX_FAKEPP_FAULT");
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    if (comma > start) words.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  return words;
}

bool hasFault(const std::string& name) {
  for (const std::string& word : faultWords())
    if (word == name || word.rfind(name + "=", 0) == 0) return true;
  return false;
}

unsigned long long faultValue(const std::string& name) {
  for (const std::string& word : faultWords())
    if (word.rfind(name + "=", 0) == 0) return std::strtoull(word.c_str() + name.size() + 1, nullptr, 0);
  return 0;
}

template <class F>
F real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

std::uint16_t envPort(const char* name, const char* fallback) {
  return std::uint16_t(std::strtoul(env(name, fallback).c_str(), nullptr, 0));
}

// What nothing on the cable answers: a cycle that is traced but reaches no programmer.
class NothingThere : public quelmix::Port {
public:
  void portOut(std::uint16_t, std::uint8_t) override {}
  std::uint8_t portIn(std::uint16_t) override { return 0xFF; }
};

// The machine behind the port: the port hardware, the simulated programmer, its card and the
// trace of the wire.
struct Machine {
  std::recursive_mutex lock;
  std::string card = env("QUELMIX_FAKEPP_CARD");
  std::vector<std::string> settingErrors;
  standin::PortConfig config = configFromEnvironment();
  std::unique_ptr<SimProgrammer> sim;
  std::unique_ptr<std::ofstream> traceFile;
  NothingThere nothing;
  std::unique_ptr<quelmix::TracePort> trace, silentTrace;
  std::unique_ptr<PcPort> hw;
  std::unique_ptr<KernelPort> kernel;
  bool usedByDevice = false;
  // Direct port I/O: a status read showed bit 0, so the status writes that follow are the back
  // end clearing a time-out (clear_epp_timeout), not the link's.
  bool clearing = false;
  int grantingThreads = 0;
  std::uint8_t ecrBeforeRawIo = 0;

  standin::PortConfig configFromEnvironment() {
    standin::PortConfig c;
    c.base = envPort("QUELMIX_FAKEPP_BASE", "0x378");
    c.baseHi = envPort("QUELMIX_FAKEPP_BASE_HI", "0xd800");
    const std::string kind = env("QUELMIX_FAKEPP_PORT", "epp");
    if (kind == "epp")
      c.kind = PortKind::Epp;
    else if (kind == "ecp-epp")
      c.kind = PortKind::EcpEpp;
    else if (kind == "pci-ecp-epp")
      c.kind = PortKind::PciEcpEpp;
    else if (kind == "ecp-no-epp")
      c.kind = PortKind::EcpNoEpp;
    else if (kind == "spp")
      c.kind = PortKind::Spp;
    else
      settingErrors.push_back("unknown QUELMIX_FAKEPP_PORT " + kind);
    const std::string chipset = env("QUELMIX_FAKEPP_CHIPSET", "write1");
    if (chipset == "write1")
      c.chipset = Chipset::Write1;
    else if (chipset == "write0")
      c.chipset = Chipset::Write0;
    else if (chipset == "read")
      c.chipset = Chipset::Read;
    else if (chipset == "smsc")
      c.chipset = Chipset::Smsc;
    else
      settingErrors.push_back("unknown QUELMIX_FAKEPP_CHIPSET " + chipset);
    for (const std::string& word : faultWords()) {
      const std::string name = word.substr(0, word.find('='));
      static const char* const known[] = {"no-programmer", "no-epp",   "claim-nxio", "open-eacces", "open-enoent",
                                          "ioperm-eperm",  "lockdown", "stuck-data", "timeout-at"};
      if (std::find_if(std::begin(known), std::end(known), [&](const char* k) { return name == k; }) == std::end(known))
        settingErrors.push_back("unknown QUELMIX_FAKEPP_FAULT word " + word);
    }
    c.noProgrammer = hasFault("no-programmer");
    c.noEppHardware = hasFault("no-epp");
    c.timeoutAt = faultValue("timeout-at");
    return c;
  }

  PcPort& port() {
    if (!hw) {
      quelmix::sim::SimConfig simConfig;
      simConfig.base = config.base;
      const std::string chip = env("QUELMIX_FAKEPP_CHIP", "16Mb");
      simConfig.chip = chip == "4Mb" ? ChipModel::Flash4Mb : chip == "none" ? ChipModel::None : ChipModel::Flash16Mb;
      simConfig.timing = quelmix::sim::timingFromEnvironment();
      sim = std::make_unique<SimProgrammer>(simConfig);
      if (!card.empty()) sim->loadCard(card);
      quelmix::sim::SimFaults faults;
      faults.noProgrammer = config.noProgrammer;
      faults.stuckDataLines = std::uint8_t(faultValue("stuck-data"));
      sim->setFaults(faults);
      const std::string path = env("QUELMIX_FAKEPP_TRACE");
      if (!path.empty()) {
        traceFile = std::make_unique<std::ofstream>(path, std::ios::trunc | std::ios::binary);
        trace = std::make_unique<quelmix::TracePort>(*sim, *traceFile);
        silentTrace = std::make_unique<quelmix::TracePort>(nothing, *traceFile);
      }
      quelmix::Port& wire = trace ? static_cast<quelmix::Port&>(*trace) : *sim;
      quelmix::Port& silent = silentTrace ? static_cast<quelmix::Port&>(*silentTrace) : nothing;
      hw = std::make_unique<PcPort>(config, wire, silent);
      kernel = std::make_unique<KernelPort>(*hw);
      for (const std::string& error : settingErrors) violation(error);
    }
    return *hw;
  }

  standin::Stats& counters() { return port().counters(); }

  void violation(const std::string& text) {
    std::fprintf(stderr, "fake parport: %s\n", text.c_str());
    if (traceFile) *traceFile << "violation: " << text << "\n" << std::flush;
  }

  void writeStats() {
    const std::string path = env("QUELMIX_FAKEPP_STATS");
    if (path.empty() || !hw) return;
    std::ofstream(path, std::ios::trunc | std::ios::binary) << hw->counters().text();
  }

  void keep() {
    if (traceFile) traceFile->flush();
    writeStats();
    if (!sim || card.empty()) return;
    std::error_code ignored;
    std::filesystem::create_directories(card, ignored);
    sim->saveCard(card);
  }

  // The last direct-I/O grant went (ioperm off, or its thread ended): what the back end left.
  void rawIoEnded() {
    if (hw->hasEcr() && (hw->ecr() & 0xFC) != (ecrBeforeRawIo & 0xFC))
      violation("the ECR was left at " + hexText(hw->ecr(), 2) + "; it was " + hexText(ecrBeforeRawIo, 2) +
                " before direct port I/O began");
    if (hw->latched())
      violation(
          "an EPP time-out was left pending: the next cycle of the kernel's parport_pc_epp_* on this port "
          "counts as timed out");
    keep();
  }

  ~Machine() {
    try {
      keep();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "fake parport: cannot keep the card: %s\n", e.what());
    }
  }
};

Machine& theMachine() {
  static Machine machine;
  return machine;
}

int fail(int error) {
  errno = error;
  return -1;
}

// ---- ppdev

// One open file of the device, as ppdev keeps it (struct pp_struct).
struct OpenDevice {
  std::atomic<int> fd{-1};  // looked at by every read and write of the process, on any thread
  bool nonBlocking = false;
  bool registered = false;  // register_device has run (at the first PPCLAIM)
  bool exclusive = false;   // PP_EXCL
  bool claimed = false;
  int mode = IEEE1284_MODE_COMPAT;
  KernelPort::State state;  // the pardevice's saved port state (parport_pc_init_state)
};

constexpr int kMaxOpen = 4;
OpenDevice g_open[kMaxOpen];

OpenDevice* find(int fd) {
  if (fd < 0) return nullptr;
  for (OpenDevice& d : g_open)
    if (d.fd == fd) return &d;
  return nullptr;
}

bool isTheDevice(const char* path) { return path && env("QUELMIX_FAKEPP_DEVICE", "/dev/parportFAKE") == path; }

// port->modes as parport_pc_probe_port finds them for each port kind.
unsigned portModes(const standin::PortConfig& c) {
  unsigned modes = PARPORT_MODE_PCSPP | PARPORT_MODE_TRISTATE | PARPORT_MODE_SAFEININT;
  if (c.kind == PortKind::EcpEpp || c.kind == PortKind::PciEcpEpp || c.kind == PortKind::EcpNoEpp)
    modes |= PARPORT_MODE_ECP | PARPORT_MODE_COMPAT;
  if ((c.kind == PortKind::Epp || c.kind == PortKind::EcpEpp || c.kind == PortKind::PciEcpEpp) && !c.noEppHardware)
    modes |= PARPORT_MODE_EPP;
  return modes;
}

int openDeviceFile(int flags) {
  if (hasFault("open-enoent")) return fail(ENOENT);
  if (hasFault("open-eacces")) return fail(EACCES);
  std::lock_guard guard(theMachine().lock);
  for (OpenDevice& d : g_open) {
    if (d.fd >= 0) continue;
    // A real descriptor keeps the number unique and makes close and dup behave.
    const int fd = real<int (*)(const char*, int, ...)>("open")("/dev/null", O_RDWR | (flags & O_CLOEXEC));
    if (fd < 0) return fd;
    d.nonBlocking = (flags & O_NONBLOCK) != 0;
    d.registered = d.exclusive = d.claimed = false;
    d.mode = IEEE1284_MODE_COMPAT;
    d.state = {};
    d.fd = fd;
    return fd;
  }
  return fail(EMFILE);
}

bool eppMode(const OpenDevice& d) { return (d.mode & ~(IEEE1284_DEVICEID | IEEE1284_ADDR)) == IEEE1284_MODE_EPP; }

constexpr std::size_t kPpBufferSize = 1024;  // PP_BUFFER_SIZE: one read() or write() moves at most this at a time

// pp_write: parport_write in EPP mode calls ops->epp_write_data or _addr; a time-out (0 moved)
// ends the call; with O_NONBLOCK one buffer's worth is all; pp_enable_irq after it.
ssize_t deviceWrite(OpenDevice& d, const void* buffer, size_t count) {
  Machine& m = theMachine();
  std::lock_guard guard(m.lock);
  standin::Stats& s = m.counters();
  ++s.calls;
  ++s.write;
  if (!d.claimed) return fail(EINVAL);
  if (!eppMode(d)) {
    m.violation("write() in IEEE 1284 mode " + std::to_string(d.mode) + " instead of EPP");
    return fail(EIO);
  }
  ++s.cycleCalls;
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  const bool address = (d.mode & IEEE1284_ADDR) != 0;
  size_t written = 0;
  while (written < count) {
    const size_t n = std::min(count - written, kPpBufferSize);
    const size_t wrote = m.kernel->eppWrite(address, bytes + written, n);
    s.cycles += wrote + (wrote < n ? 1 : 0);
    written += wrote;
    if (wrote == 0 || d.nonBlocking) break;
  }
  m.kernel->enableIrq();
  return ssize_t(written);
}

// pp_read: ops->epp_read_data or _addr until something is moved; O_NONBLOCK gives EAGAIN for a
// call that moved nothing; pp_enable_irq after it.
ssize_t deviceRead(OpenDevice& d, void* buffer, size_t count) {
  Machine& m = theMachine();
  std::lock_guard guard(m.lock);
  standin::Stats& s = m.counters();
  ++s.calls;
  ++s.read;
  if (!d.claimed) return fail(EINVAL);
  if (count == 0) return 0;
  if (!eppMode(d)) {
    m.violation("read() in IEEE 1284 mode " + std::to_string(d.mode) + " instead of EPP");
    return fail(EIO);
  }
  ++s.cycleCalls;
  const size_t need = std::min(count, kPpBufferSize);
  const size_t got = m.kernel->eppRead((d.mode & IEEE1284_ADDR) != 0, static_cast<std::uint8_t*>(buffer), need);
  s.cycles += got + (got < need ? 1 : 0);
  m.kernel->enableIrq();
  if (got > 0) return ssize_t(got);
  if (d.nonBlocking) return fail(EAGAIN);
  m.violation("a blocking EPP read that nothing answers never returns");
  return fail(EINTR);
}

// Another program holds the port while someone has an exclusive flock on the holder file.
bool heldByAnother() {
  const std::string path = env("QUELMIX_FAKEPP_HOLDER");
  if (path.empty()) return false;
  const int fd = real<int (*)(const char*, int, ...)>("open")(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  real<int (*)(int)>("close")(fd);
  return held;
}

// parport_claim_or_block: sleeps until the port is free. Only a signal ends the wait, and then
// with -EINTR, which is never restarted (whatever SA_RESTART says). Signals reach the thread
// only inside ppoll, so none is lost between a look at the holder and the sleep.
int waitForThePort() {
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  int result = 0;
  if (heldByAnother()) std::fprintf(stderr, "fake parport: PPCLAIM waits while another program holds the port\n");
  while (heldByAnother()) {
    const timespec step{0, 2 * 1000 * 1000};
    if (::ppoll(nullptr, 0, &step, &old) < 0 && errno == EINTR) {
      result = EINTR;
      break;
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return result;
}

int deviceIoctl(OpenDevice& d, unsigned long request, void* arg) {
  Machine& m = theMachine();
  std::unique_lock guard(m.lock);
  standin::Stats& s = m.counters();
  ++s.calls;
  ++s.ioctl;
  auto* byte = static_cast<std::uint8_t*>(arg);
  // These need no claim.
  switch (request) {
    case PPCLAIM: {
      if (d.claimed) return fail(EINVAL);
      if (!d.registered) {
        // register_device: parport_register_dev_model refuses a port another driver registered
        // exclusively, and ppdev answers -ENXIO.
        if (hasFault("claim-nxio")) return fail(ENXIO);
        d.registered = true;
        d.state = {};
      }
      guard.unlock();
      const int error = waitForThePort();
      guard.lock();
      if (error) return fail(error);
      m.kernel->restoreState(d.state);  // parport_claim
      d.claimed = true;
      m.usedByDevice = true;
      m.kernel->enableIrq();
      return 0;
    }
    case PPEXCL:
      if (d.registered) return d.exclusive ? 0 : fail(EINVAL);  // too late: already registered
      d.exclusive = true;
      return 0;
    case PPSETMODE:
      ++s.ppsetmode;
      d.mode = *static_cast<int*>(arg);
      return 0;
    case PPGETMODE:
      *static_cast<int*>(arg) = d.mode;
      return 0;
    case PPGETMODES:
      *static_cast<unsigned*>(arg) = portModes(m.config);
      return 0;
    case PPSETFLAGS:
    case PPGETFLAGS:
      if (request == PPGETFLAGS) *static_cast<int*>(arg) = 0;
      return 0;
  }
  if (!d.claimed) return fail(EINVAL);
  PcPort& hw = m.port();
  switch (request) {
    case PPRELEASE:
      d.state = m.kernel->saveState();
      d.claimed = false;
      return 0;
    case PPRSTATUS:
      *byte = hw.readStatus();
      return 0;
    case PPRDATA:
      *byte = hw.readData(true);
      return 0;
    case PPWDATA:
      hw.writeData(*byte, true);
      return 0;
    case PPRCONTROL:
      *byte = m.kernel->readControl();
      return 0;
    case PPWCONTROL:
      ++s.ppwcontrol;
      // The direction bit turns the data lines round for good (parport_pc_write_control).
      if (*byte & 0x20) m.violation("PPWCONTROL with the direction bit: parport_pc reverses the data lines for good");
      m.kernel->writeControl(*byte, true);
      return 0;
  }
  m.violation("ioctl " + std::to_string(request) + " that this port does not answer");
  return fail(EINVAL);
}

// ---- Direct port I/O

// ioperm's grants belong to the thread (the I/O bitmap is the task's: arch/x86/kernel/ioport.c).
// A thread started afterwards would inherit them in the kernel; the program starts none that
// needs that, so a new thread here has none.
struct Grants {
  std::vector<std::pair<unsigned long, unsigned long>> ranges;  // [from, to)
  bool covers(unsigned long port) const {
    for (const auto& [from, to] : ranges)
      if (port >= from && port < to) return true;
    return false;
  }
  ~Grants();
};
thread_local Grants t_grants;

Grants::~Grants() {
  if (ranges.empty()) return;
  Machine& m = theMachine();
  std::lock_guard guard(m.lock);
  if (--m.grantingThreads == 0) m.rawIoEnded();  // the thread ends with its grants
}

// Its registers: the five from the base (and the three of a 32-bit EPP cycle), and the ECR.
bool portsOfTheParallelPort(unsigned long from, unsigned long to) {
  Machine& m = theMachine();
  const unsigned long base = m.config.base, ecr = m.port().ecrAddress();
  for (unsigned long port = from; port < to; ++port)
    if (!(port >= base && port < base + 8) && !(port + 2 >= ecr && port <= ecr)) return false;
  return true;
}

[[noreturn]] void segfault(std::uint16_t port) {
  // The kernel would end the process with SIGSEGV.
  theMachine().violation("in/out at a port without ioperm in this thread: " + hexText(port, 3));
  std::abort();
}

std::uint8_t rawIn(std::uint16_t port) {
  Machine& m = theMachine();
  std::lock_guard guard(m.lock);
  if (!t_grants.covers(port)) segfault(port);
  PcPort& hw = m.port();
  if (port == hw.ecrAddress()) {
    m.clearing = false;
    return hw.readEcr();
  }
  switch (port - m.config.base) {
    case 0:
      m.clearing = false;
      return hw.readData(true);
    case 1: {
      const std::uint8_t status = hw.readStatus();
      m.clearing = (status & 0x01) != 0;
      return status;
    }
    case 2:
      m.clearing = false;
      return hw.readControl();
    case 3:
    case 4:
      m.clearing = false;
      return hw.readEpp(port - m.config.base == 3);
  }
  m.violation("in at " + hexText(port, 3) + ", a register this port does not have");
  return 0xFF;
}

void rawOut(std::uint16_t port, std::uint8_t value) {
  Machine& m = theMachine();
  std::lock_guard guard(m.lock);
  if (!t_grants.covers(port)) segfault(port);
  PcPort& hw = m.port();
  if (port == hw.ecrAddress()) {
    m.clearing = false;
    hw.writeEcr(value);
    return;
  }
  const unsigned offset = port - m.config.base;
  if (offset != 1) m.clearing = false;
  switch (offset) {
    case 0:
      hw.writeData(value, true);
      return;
    case 1:
      hw.writeStatus(value, !m.clearing);
      return;
    case 2:
      hw.writeLinkControl(value, value);
      return;
    case 3:
    case 4:
      hw.writeEpp(offset == 3, value);
      return;
  }
  m.violation("out at " + hexText(port, 3) + ", a register this port does not have");
}

}  // namespace

EXPORTED const quelmix::RawIoInstructions quelmix_raw_io = {rawIn, rawOut};

// For tests running inside the program: whether the port is held (a device file open or
// port I/O granted to some thread).
EXPORTED int quelmix_fakepp_held() {
  std::lock_guard guard(theMachine().lock);
  int held = theMachine().grantingThreads;
  for (const OpenDevice& d : g_open) held += d.fd >= 0 ? 1 : 0;
  return held;
}

// ksys_ioperm: a range past the I/O space is EINVAL; turning on needs CAP_SYS_RAWIO and a kernel
// that is not locked down (security_locked_down(LOCKDOWN_IOPORT)); turning off is always allowed.
EXPORTED int ioperm(unsigned long from, unsigned long num, int turnOn) {
  if (from + num <= from || from + num > 0x10000) return fail(EINVAL);
  if (turnOn && (hasFault("ioperm-eperm") || hasFault("lockdown"))) return fail(EPERM);
  Machine& m = theMachine();
  std::lock_guard guard(m.lock);
  PcPort& hw = m.port();
  auto& ranges = t_grants.ranges;
  const bool hadAny = !ranges.empty();
  if (turnOn) {
    if (!portsOfTheParallelPort(from, from + num))
      m.violation("ioperm for " + hexText(std::uint32_t(from), 3) + "-" + hexText(std::uint32_t(from + num - 1), 3) +
                  ", which is not the parallel port at " + hexText(m.config.base, 3));
    ranges.emplace_back(from, from + num);
    if (!hadAny && m.grantingThreads++ == 0) m.ecrBeforeRawIo = hw.ecr();
    return 0;
  }
  std::vector<std::pair<unsigned long, unsigned long>> kept;
  for (const auto& [a, b] : ranges) {
    if (a < from) kept.emplace_back(a, std::min(b, from));
    if (b > from + num) kept.emplace_back(std::max(a, from + num), b);
  }
  ranges = kept;
  if (hadAny && ranges.empty() && --m.grantingThreads == 0) m.rawIoEnded();
  return 0;
}

// ---- The file calls

namespace {
// open and open64 are one call on a 64-bit system.
int openCommon(const char* path, int flags, mode_t mode) {
  if (isTheDevice(path)) return openDeviceFile(flags);
  return real<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}
mode_t modeArgument(int flags, va_list args) { return (flags & (O_CREAT | O_TMPFILE)) ? mode_t(va_arg(args, int)) : 0; }
}  // namespace

EXPORTED int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeArgument(flags, args);
  va_end(args);
  return openCommon(path, flags, mode);
}

EXPORTED int open64(const char* path, int flags, ...) __attribute__((alias("open")));
EXPORTED int __open_2(const char* path, int flags) { return openCommon(path, flags, 0); }
EXPORTED int __open64_2(const char* path, int flags) __attribute__((alias("__open_2")));

EXPORTED int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeArgument(flags, args);
  va_end(args);
  if (isTheDevice(path)) return openDeviceFile(flags);
  return real<int (*)(int, const char*, int, ...)>("openat")(dir, path, flags, mode);
}

EXPORTED int close(int fd) {
  if (OpenDevice* d = find(fd)) {
    Machine& m = theMachine();
    std::lock_guard guard(m.lock);
    // pp_release: a file closed while claimed lets the port go (parport_release saves its state).
    if (d->claimed) d->state = m.kernel->saveState();
    d->claimed = false;
    d->fd = -1;
    m.keep();
  }
  return real<int (*)(int)>("close")(fd);
}

EXPORTED ssize_t read(int fd, void* buffer, size_t count) {
  if (OpenDevice* d = find(fd)) return deviceRead(*d, buffer, count);
  return real<ssize_t (*)(int, void*, size_t)>("read")(fd, buffer, count);
}

EXPORTED ssize_t __read_chk(int fd, void* buffer, size_t count, size_t) { return read(fd, buffer, count); }

EXPORTED ssize_t write(int fd, const void* buffer, size_t count) {
  if (OpenDevice* d = find(fd)) return deviceWrite(*d, buffer, count);
  return real<ssize_t (*)(int, const void*, size_t)>("write")(fd, buffer, count);
}

EXPORTED int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  if (OpenDevice* d = find(fd)) return deviceIoctl(*d, request, arg);
  return real<int (*)(int, unsigned long, ...)>("ioctl")(fd, request, arg);
}
