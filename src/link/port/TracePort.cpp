#include "link/port/TracePort.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "link/HexText.h"

namespace quelmix {

TracePort::TracePort(Port& inner, std::ostream& out, std::string path)
    : inner_(&inner), out_(&out), path_(std::move(path)) {}

TracePort::TracePort(std::unique_ptr<Port> inner, const std::string& path)
    : ownedInner_(std::move(inner)),
      ownedFile_(std::make_unique<std::ofstream>(path, std::ios::out | std::ios::trunc | std::ios::binary)),
      inner_(ownedInner_.get()),
      out_(ownedFile_.get()),
      path_(path) {
  if (!*ownedFile_) throw PortError("Cannot write the port trace file " + path + ".");
}

TracePort::~TracePort() {
  if (ownedFile_) ownedFile_->flush();
}

void TracePort::failed(int error) const {
  std::string text = "Could not write the trace file";
  if (!path_.empty()) text += " " + path_;
  if (error != 0) text += std::string(": ") + std::strerror(error);
  throw PortError(text);
}

void TracePort::flush() {
  inner_->flush();
  if (!*out_) return;  // the write that failed said so as it happened
  errno = 0;
  if (!out_->flush()) failed(errno);
}

void TracePort::portOut(std::uint16_t port, std::uint8_t value) {
  inner_->portOut(port, value);
  line("out ", 4, port, value);
}

std::uint8_t TracePort::portIn(std::uint16_t port) {
  const std::uint8_t value = inner_->portIn(port);
  line("in ", 3, port, value);
  return value;
}

void TracePort::portOutBlock(std::uint16_t port, const std::uint8_t* values, std::size_t count) {
  inner_->portOutBlock(port, values, count);
  for (std::size_t i = 0; i < count; ++i) line("out ", 4, port, values[i]);
}

std::size_t TracePort::portInBlock(std::uint16_t port, std::uint8_t* values, std::size_t count,
                                   const std::uint8_t* expected) {
  const std::size_t read = inner_->portInBlock(port, values, count, expected);
  for (std::size_t i = 0; i < read; ++i) line("in ", 3, port, values[i]);
  return read;
}

// Put together in place: a trace of one bank holds some 60000 lines, and the stream's own number
// formatting would cost more than the port access it describes.
void TracePort::line(const char* direction, std::size_t length, std::uint16_t port, std::uint8_t value) {
  char line[4 + 2 * kHexTextMax + 2];
  char* end = std::copy(direction, direction + length, line);
  end = putHex(end, port, 3);
  *end++ = ' ';
  end = putHex(end, value, 2);
  *end++ = '\n';
  // The stream's buffer goes to the file when it is full: that write's fault is the one seen.
  errno = 0;
  if (!out_->write(line, end - line)) failed(errno);
}

}  // namespace quelmix
