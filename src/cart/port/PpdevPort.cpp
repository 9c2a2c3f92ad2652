#include "cart/port/PpdevPort.h"
#include "cart/port/PortRegisters.h"

#include <cerrno>
#include <cstring>

#ifdef __linux__
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace quelmix {

int PpdevPort::Offset(std::uint16_t port) const { return RegisterOffset(port, base_, path_); }

void PpdevPort::Fail(const std::string& what) const {
  const int error = errno;
  throw PortError("Parallel port " + path_ + ": " + what + " failed (" + std::strerror(error) + ").");
}

#ifdef __linux__

PpdevPort::PpdevPort(const std::string& devicePath, std::uint16_t linkBase) : path_(devicePath), base_(linkBase) {
  // Non-blocking: an EPP read that times out (no programmer) must come back, not wait for ever.
  fd_ = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    const int error = errno;
    std::string remedy;
    if (error == ENOENT)
      remedy = "there is no such device; load the ppdev module (modprobe ppdev)";
    else if (error == EACCES || error == EPERM)
      remedy = "no permission; join group lp (and log in again)";
    else if (error == ENXIO || error == ENODEV)
      remedy = "no port behind the device; load the parport_pc module and check the port in the firmware";
    else
      remedy = std::strerror(error);
    throw PortError("Cannot open the parallel port " + path_ + ": " + remedy + ".");
  }
  if (::ioctl(fd_, PPCLAIM) != 0) {
    const std::string reason = std::strerror(errno);
    ::close(fd_);
    fd_ = -1;
    throw PortError("Cannot claim the parallel port " + path_ + " (" + reason +
                    "); is it a ppdev device, and is no other program using it?");
  }
  unsigned int modes = 0;
  if (::ioctl(fd_, PPGETMODES, &modes) == 0 && !(modes & PARPORT_MODE_EPP)) {
    ::ioctl(fd_, PPRELEASE);
    ::close(fd_);
    fd_ = -1;
    throw PortError("The parallel port " + path_ +
                    " offers no EPP mode; set the port to EPP (or ECP+EPP) in the firmware setup.");
  }
  try {
    SetMode(IEEE1284_MODE_EPP);
  } catch (...) {
    ::ioctl(fd_, PPRELEASE);
    ::close(fd_);
    fd_ = -1;
    throw;
  }
}

PpdevPort::~PpdevPort() {
  if (fd_ >= 0) {
    ::ioctl(fd_, PPRELEASE);
    ::close(fd_);
  }
}

void PpdevPort::SetMode(int mode) {
  if (mode == mode_) return;
  if (::ioctl(fd_, PPSETMODE, &mode) != 0) Fail("setting EPP mode");
  mode_ = mode;
}

void PpdevPort::PortOut(std::uint16_t port, std::uint8_t value) {
  const int offset = Offset(port);
  switch (offset) {
    case 0:
      if (::ioctl(fd_, PPWDATA, &value) != 0) Fail("writing the data register");
      return;
    case 1:
      // The link writes 0x01 here to clear a latched EPP time-out. ppdev has no status write;
      // the kernel's EPP cycles clear the time-out themselves after every timed-out cycle.
      return;
    case 2:
      if (::ioctl(fd_, PPWCONTROL, &value) != 0) Fail("writing the control register");
      return;
    case 3:
    case 4: {
      SetMode(offset == 3 ? (IEEE1284_MODE_EPP | IEEE1284_ADDR) : IEEE1284_MODE_EPP);
      // A cycle that times out (nothing answering) writes nothing and returns 0; that is the
      // hardware's answer, not an error: a missing programmer shows in what it reads back.
      if (::write(fd_, &value, 1) < 0 && errno != EAGAIN) Fail("an EPP write");
      return;
    }
  }
}

std::uint8_t PpdevPort::PortIn(std::uint16_t port) {
  std::uint8_t value = 0xFF;  // what a port with nothing behind it reads
  const int offset = Offset(port);
  switch (offset) {
    case 0:
      if (::ioctl(fd_, PPRDATA, &value) != 0) Fail("reading the data register");
      break;
    case 1:
      if (::ioctl(fd_, PPRSTATUS, &value) != 0) Fail("reading the status register");
      break;
    case 2:
      if (::ioctl(fd_, PPRCONTROL, &value) != 0) Fail("reading the control register");
      break;
    case 3:
    case 4: {
      SetMode(offset == 3 ? (IEEE1284_MODE_EPP | IEEE1284_ADDR) : IEEE1284_MODE_EPP);
      std::uint8_t byte = 0;
      const ssize_t got = ::read(fd_, &byte, 1);
      if (got == 1) value = byte;
      else if (got < 0 && errno != EAGAIN) Fail("an EPP read");
      break;
    }
  }
  return value;
}

#else  // no ppdev on this platform

PpdevPort::PpdevPort(const std::string& devicePath, std::uint16_t linkBase) : path_(devicePath), base_(linkBase) {
  throw PortError("Parallel port devices (" + path_ + ") are only available on Linux.");
}
PpdevPort::~PpdevPort() = default;
void PpdevPort::SetMode(int) {}
void PpdevPort::PortOut(std::uint16_t port, std::uint8_t) { Offset(port); }
std::uint8_t PpdevPort::PortIn(std::uint16_t port) {
  Offset(port);
  return 0xFF;
}

#endif

}  // namespace quelmix
