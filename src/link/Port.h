#pragma once
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace quelmix {

// Raised by a back end when the platform refuses the port (no device, no permission, not
// claimable). The text names the port and what to do about it; the cartridge operation ends.
// The kind lets `diagnose` give the advice that fits.
class PortError : public std::runtime_error {
public:
  enum class Kind {
    Other,
    InUse,            // another program holds the port (the claim waited and gave up)
    Exclusive,        // another program holds it exclusively (PPCLAIM: ENXIO)
    NoPermission,     // the device or ioperm refused this user
    Lockdown,         // the kernel is locked down: ioperm is refused even to root
    NoDevice,         // no such device, or no port behind it
    NoEpp,            // the port offers no EPP mode, or its ECR does not take it
    NotParallelPort,  // the address belongs to another device (/proc/ioports)
  };
  explicit PortError(const std::string& text, Kind kind = Kind::Other) : std::runtime_error(text), kind_(kind) {}
  Kind kind() const { return kind_; }

private:
  Kind kind_;
};

// One byte out, one byte in: everything the link needs from the machine.
class Port {
public:
  virtual ~Port() = default;
  virtual void portOut(std::uint16_t port, std::uint8_t value) = 0;
  virtual std::uint8_t portIn(std::uint16_t port) = 0;

  // A run of data cycles on one port with nothing in between, as the link's block transfers
  // make them: the same traffic as count single calls. A back end that can move a run at once
  // (ppdev: one read() or write()) overrides these.
  virtual void portOutBlock(std::uint16_t port, const std::uint8_t* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) portOut(port, values[i]);
  }
  // Reads count bytes into values. With expected, the run ends after the first byte that differs
  // from expected (as a byte-by-byte compare would); the number of bytes read is returned.
  // A back end that reads the whole run at once may read past that byte on the wire, but
  // returns and reports only what the compare looked at.
  virtual std::size_t portInBlock(std::uint16_t port, std::uint8_t* values, std::size_t count,
                                  const std::uint8_t* expected = nullptr) {
    for (std::size_t i = 0; i < count; ++i) {
      values[i] = portIn(port);
      if (expected && values[i] != expected[i]) return i + 1;
    }
    return count;
  }

  // What a back end still holds of the accesses made (a trace's buffer) goes out now, so an
  // operation ends knowing it all went; PortError when it cannot.
  virtual void flush() {}

  // A real port: the link's waits are then real time (a simulator's are its own clock).
  virtual bool realTime() const { return false; }
  // EPP cycles that timed out (nothing handshook them) since the last call; the back end has
  // cleared each one as the kernel does. 0 for a back end that cannot see them.
  virtual std::uint64_t takeTimeOuts() { return 0; }
  // Which back end this is, for messages: "ppdev /dev/parport0", "direct port I/O at 0x378".
  virtual std::string describe() const { return {}; }
};

}  // namespace quelmix
