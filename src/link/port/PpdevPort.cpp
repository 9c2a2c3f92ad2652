#include "link/port/PpdevPort.h"
#include "link/port/PortRegisters.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#ifdef __linux__
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>
#endif

namespace quelmix {

int PpdevPort::offsetOf(std::uint16_t port) const { return registerOffset(port, base_, path_); }

void PpdevPort::fail(const std::string& what) const {
  const int error = errno;
  throw PortError("Parallel port " + path_ + ": " + what + " failed (" + std::strerror(error) + ").");
}

std::uint64_t PpdevPort::takeTimeOuts() { return std::exchange(timeOuts_, 0); }

std::string PpdevPort::describe() const { return "ppdev " + path_; }

#ifdef __linux__

namespace {

// ppdev moves at most PP_BUFFER_SIZE bytes in one read() (and, non-blocking, one write()).
constexpr std::size_t kPpBufferSize = 1024;

// The signal that ends a claim's wait. Its handler does nothing: the point is the EINTR.
int claimSignal() { return SIGRTMIN + 4; }
void claimWaitOver(int) {}

// PPCLAIM sleeps for as long as another program holds the port (parport_claim_or_block), and
// only a signal ends that, with EINTR. A timer aimed at this thread alone, whose handler has no
// SA_RESTART, bounds the wait. Returns 0 or the errno of the last try.
int claimWithin(int fd, std::chrono::milliseconds bound) {
  const int signal = claimSignal();
  struct sigaction wake {
  }, old{};
  wake.sa_handler = claimWaitOver;
  sigemptyset(&wake.sa_mask);
  wake.sa_flags = 0;
  ::sigaction(signal, &wake, &old);
  sigset_t only, oldMask;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, &oldMask);

  sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = signal;
#ifdef sigev_notify_thread_id
  event.sigev_notify_thread_id = ::gettid();
#else
  event._sigev_un._tid = ::gettid();
#endif
  timer_t timer{};
  const bool timed = ::timer_create(CLOCK_MONOTONIC, &event, &timer) == 0;
  if (timed) {
    itimerspec when{};
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(bound);
    when.it_value.tv_sec = seconds.count();
    when.it_value.tv_nsec = long(std::chrono::duration_cast<std::chrono::nanoseconds>(bound - seconds).count());
    // Again and again after that: a tick that came while the thread was between two tries (after
    // another signal) would otherwise leave the next try asleep for good.
    when.it_interval.tv_nsec = 100'000'000;
    ::timer_settime(timer, 0, &when, nullptr);
  }
  const auto deadline = std::chrono::steady_clock::now() + bound;
  int error = 0;
  for (;;) {
    if (::ioctl(fd, PPCLAIM) == 0) {
      error = 0;
      break;
    }
    error = errno;
    // Another signal (a terminal's) ends the wait early too: go on waiting for the rest.
    if (error != EINTR || !timed || std::chrono::steady_clock::now() >= deadline) break;
  }
  // Once the timer is gone no signal can come: any that came has been handled by now.
  if (timed) ::timer_delete(timer);
  ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  ::sigaction(signal, &old, nullptr);
  return error;
}

}  // namespace

PpdevPort::PpdevPort(const std::string& devicePath, std::uint16_t linkBase) : path_(devicePath), base_(linkBase) {
  // Non-blocking: an EPP read that times out (no programmer) must come back, not wait for ever.
  fd_ = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    const int error = errno;
    std::string remedy;
    PortError::Kind kind = PortError::Kind::Other;
    if (error == ENOENT) {
      remedy = "there is no such device; load the ppdev module (modprobe ppdev)";
      kind = PortError::Kind::NoDevice;
    } else if (error == EACCES || error == EPERM) {
      remedy = "no permission; join group lp (and log in again)";
      kind = PortError::Kind::NoPermission;
    } else if (error == ENXIO || error == ENODEV) {
      remedy = "no port behind the device; load the parport_pc module and check the port in the firmware";
      kind = PortError::Kind::NoDevice;
    } else {
      remedy = std::strerror(error);
    }
    throw PortError("Cannot open the parallel port " + path_ + ": " + remedy + ".", kind);
  }
  try {
    claim();
    unsigned int modes = 0;
    if (::ioctl(fd_, PPGETMODES, &modes) == 0 && !(modes & PARPORT_MODE_EPP))
      throw PortError(
          "The parallel port " + path_ + " offers no EPP mode; set the port to EPP (or ECP+EPP) in the firmware setup.",
          PortError::Kind::NoEpp);
    setMode(IEEE1284_MODE_EPP);
  } catch (...) {
    closeDevice();
    throw;
  }
}

void PpdevPort::claim() {
  const int error = claimWithin(fd_, kClaimWait);
  if (error == 0) return;
  if (error == EINTR)
    throw PortError(path_ + " is in use by another program: the port was not free after " +
                        std::to_string(kClaimWait.count() / 1000) +
                        " s. Close the program that holds it (a print service such as cupsd, another Quelmix) or "
                        "unload the printer driver (sudo rmmod lp), and try again.",
                    PortError::Kind::InUse);
  if (error == ENXIO)
    // share.c's parport_register_dev_model refuses a port that another driver registered
    // exclusively, and ppdev's register_device answers -ENXIO.
    throw PortError("Cannot claim the parallel port " + path_ + " (" + std::strerror(error) +
                        "): another program or driver holds it exclusively. Close that program, or unload that "
                        "driver (a printer driver: sudo rmmod lp), and try again.",
                    PortError::Kind::Exclusive);
  throw PortError("Cannot claim the parallel port " + path_ + " (" + std::strerror(error) +
                  "); is it a ppdev device, and is no other program using it?");
}

void PpdevPort::closeDevice() {
  if (fd_ < 0) return;
  ::ioctl(fd_, PPRELEASE);
  ::close(fd_);
  fd_ = -1;
}

PpdevPort::~PpdevPort() { closeDevice(); }

void PpdevPort::setMode(int mode) {
  if (mode == mode_) return;
  if (::ioctl(fd_, PPSETMODE, &mode) != 0) fail("setting EPP mode");
  mode_ = mode;
}

void PpdevPort::portOut(std::uint16_t port, std::uint8_t value) {
  const int offset = offsetOf(port);
  switch (offset) {
    case 0:
      if (::ioctl(fd_, PPWDATA, &value) != 0) fail("writing the data register");
      return;
    case 1:
      // The link writes 0x01 here to clear a latched EPP time-out. ppdev has no status write;
      // the kernel's EPP cycles clear the time-out themselves after every timed-out cycle.
      return;
    case 2:
      if (::ioctl(fd_, PPWCONTROL, &value) != 0) fail("writing the control register");
      return;
    case 3:
    case 4:
      portOutBlock(port, &value, 1);
      return;
  }
}

std::uint8_t PpdevPort::portIn(std::uint16_t port) {
  std::uint8_t value = 0xFF;  // what a port with nothing behind it reads
  const int offset = offsetOf(port);
  switch (offset) {
    case 0:
      if (::ioctl(fd_, PPRDATA, &value) != 0) fail("reading the data register");
      break;
    case 1:
      if (::ioctl(fd_, PPRSTATUS, &value) != 0) fail("reading the status register");
      break;
    case 2:
      if (::ioctl(fd_, PPRCONTROL, &value) != 0) fail("reading the control register");
      break;
    case 3:
    case 4:
      portInBlock(port, &value, 1);
      break;
  }
  return value;
}

// One write() per run. A short count is a time-out at the byte after the ones moved (the kernel
// stopped there): that byte is lost, as a single cycle's would be, and the rest goes on.
void PpdevPort::portOutBlock(std::uint16_t port, const std::uint8_t* values, std::size_t count) {
  const int offset = offsetOf(port);
  if (offset != 3 && offset != 4) return Port::portOutBlock(port, values, count);
  setMode(offset == 3 ? (IEEE1284_MODE_EPP | IEEE1284_ADDR) : IEEE1284_MODE_EPP);
  std::size_t done = 0;
  while (done < count) {
    const std::size_t asked = std::min(count - done, kPpBufferSize);
    const ssize_t wrote = ::write(fd_, values + done, asked);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0 && errno != EAGAIN) fail("an EPP write");
    const std::size_t moved = wrote > 0 ? std::size_t(wrote) : 0;
    done += moved;
    if (moved < asked) {
      ++timeOuts_;
      ++done;
    }
  }
}

// One read() per run; a timed-out byte reads 0xFF. With expected, what the compare looked at is
// returned (the whole run was read), and only the time-outs among those bytes are counted.
std::size_t PpdevPort::portInBlock(std::uint16_t port, std::uint8_t* values, std::size_t count,
                                   const std::uint8_t* expected) {
  const int offset = offsetOf(port);
  if (offset != 3 && offset != 4) return Port::portInBlock(port, values, count, expected);
  setMode(offset == 3 ? (IEEE1284_MODE_EPP | IEEE1284_ADDR) : IEEE1284_MODE_EPP);
  std::vector<std::size_t> timedOut;
  std::size_t done = 0;
  while (done < count) {
    const std::size_t asked = std::min(count - done, kPpBufferSize);
    const ssize_t got = ::read(fd_, values + done, asked);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno != EAGAIN) fail("an EPP read");  // EAGAIN: the first byte timed out
    const std::size_t moved = got > 0 ? std::size_t(got) : 0;
    done += moved;
    if (moved < asked) {
      timedOut.push_back(done);
      values[done++] = 0xFF;
    }
  }
  std::size_t looked = count;
  if (expected)
    for (std::size_t i = 0; i < count; ++i)
      if (values[i] != expected[i]) {
        looked = i + 1;
        break;
      }
  timeOuts_ += std::size_t(std::count_if(timedOut.begin(), timedOut.end(), [&](std::size_t i) { return i < looked; }));
  return looked;
}

#else  // no ppdev on this platform

PpdevPort::PpdevPort(const std::string& devicePath, std::uint16_t linkBase) : path_(devicePath), base_(linkBase) {
  throw PortError("Parallel port devices (" + path_ + ") are only available on Linux.", PortError::Kind::NoDevice);
}
PpdevPort::~PpdevPort() = default;
void PpdevPort::SetMode(int) {}
void PpdevPort::Claim() {}
void PpdevPort::CloseDevice() {}
void PpdevPort::PortOut(std::uint16_t port, std::uint8_t) { Offset(port); }
std::uint8_t PpdevPort::PortIn(std::uint16_t port) {
  Offset(port);
  return 0xFF;
}
void PpdevPort::PortOutBlock(std::uint16_t port, const std::uint8_t*, std::size_t) { Offset(port); }
std::size_t PpdevPort::PortInBlock(std::uint16_t port, std::uint8_t*, std::size_t count, const std::uint8_t*) {
  Offset(port);
  return count;
}

#endif

}  // namespace quelmix
