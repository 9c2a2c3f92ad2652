#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

namespace quelmix {

// Raised by a back end when the platform refuses the port (no device, no permission, not
// claimable). The text names the port and what to do about it; the cartridge operation ends.
class PortError : public std::runtime_error {
public:
  explicit PortError(const std::string& text) : std::runtime_error(text) {}
};

// One byte out, one byte in: everything the link needs from the machine.
class Port {
public:
  virtual ~Port() = default;
  virtual void PortOut(std::uint16_t port, std::uint8_t value) = 0;
  virtual std::uint8_t PortIn(std::uint16_t port) = 0;
  // What a back end still holds of the accesses made (a trace's buffer) goes out now, so an
  // operation ends knowing it all went; PortError when it cannot.
  virtual void Flush() {}
};

}  // namespace quelmix
