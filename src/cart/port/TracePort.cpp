#include "cart/port/TracePort.h"

#include <algorithm>

#include "cart/port/HexText.h"

namespace quelmix {

TracePort::TracePort(Port& inner, std::ostream& out) : inner_(&inner), out_(&out) {}

TracePort::TracePort(std::unique_ptr<Port> inner, const std::string& path)
    : ownedInner_(std::move(inner)),
      ownedFile_(std::make_unique<std::ofstream>(path, std::ios::out | std::ios::trunc | std::ios::binary)),
      inner_(ownedInner_.get()),
      out_(ownedFile_.get()) {
  if (!*ownedFile_) throw PortError("Cannot write the port trace file " + path + ".");
}

TracePort::~TracePort() { out_->flush(); }

void TracePort::PortOut(std::uint16_t port, std::uint8_t value) {
  inner_->PortOut(port, value);
  Line("out ", 4, port, value);
}

std::uint8_t TracePort::PortIn(std::uint16_t port) {
  const std::uint8_t value = inner_->PortIn(port);
  Line("in ", 3, port, value);
  return value;
}

// Put together in place: a trace of one bank holds some 60000 lines, and the stream's own number
// formatting would cost more than the port access it describes.
void TracePort::Line(const char* direction, std::size_t length, std::uint16_t port, std::uint8_t value) {
  char line[4 + 2 * kHexTextMax + 2];
  char* end = std::copy(direction, direction + length, line);
  end = PutHex(end, port, 3);
  *end++ = ' ';
  end = PutHex(end, value, 2);
  *end++ = '\n';
  out_->write(line, end - line);
}

}  // namespace quelmix
