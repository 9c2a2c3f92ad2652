#include "cart/port/TracePort.h"

namespace quelmix {

namespace {
constexpr char kHex[] = "0123456789abcdef";
}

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

// Formatted by hand: a trace of one bank holds some 60000 lines, and the stream's own number
// formatting would cost more than the port access it describes.
void TracePort::Line(const char* direction, std::size_t length, std::uint16_t port, std::uint8_t value) {
  char line[24];
  std::size_t n = 0;
  for (std::size_t i = 0; i < length; ++i) line[n++] = direction[i];
  line[n++] = '0';
  line[n++] = 'x';
  const int digits = port > 0xFFF ? 4 : 3;
  for (int d = digits - 1; d >= 0; --d) line[n++] = kHex[(port >> (4 * d)) & 0xF];
  line[n++] = ' ';
  line[n++] = '0';
  line[n++] = 'x';
  line[n++] = kHex[value >> 4];
  line[n++] = kHex[value & 0xF];
  line[n++] = '\n';
  out_->write(line, static_cast<std::streamsize>(n));
}

}  // namespace quelmix
