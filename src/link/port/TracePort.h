#pragma once
#include <cstdint>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>

#include "link/Port.h"

namespace quelmix {

// Writes every access that passes through it as one line, "out 0x37b 0x02" or
// "in 0x37c 0x12" (lower-case hex, the port in at least three digits, the value in two), for
// users checking a cable and for tests. Only put in place when a trace is asked for.
//
// The trace is the user's record of the wire: a line the file does not take (a full disk) is a
// PortError naming the file, which ends the operation.
class TracePort : public Port {
public:
  // Neither is owned; both must outlive the trace. path names the stream's file in errors.
  TracePort(Port& inner, std::ostream& out, std::string path = {});
  // Owns the port and the file; PortError when the file cannot be written.
  TracePort(std::unique_ptr<Port> inner, const std::string& path);
  ~TracePort() override;

  void portOut(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t portIn(std::uint16_t port) override;
  // A run goes to the inner port as one block call and into the trace as the single calls'
  // lines; a compare that ended early shows only the bytes it looked at.
  void portOutBlock(std::uint16_t port, const std::uint8_t* values, std::size_t count) override;
  std::size_t portInBlock(std::uint16_t port, std::uint8_t* values, std::size_t count,
                          const std::uint8_t* expected = nullptr) override;

  // The inner port's answers: a trace changes nothing of what the link sees.
  bool realTime() const override { return inner_->realTime(); }
  std::uint64_t takeTimeOuts() override { return inner_->takeTimeOuts(); }
  std::string describe() const override { return inner_->describe(); }

  // Hands what the inner port and then the stream still hold on; PortError when either cannot.
  // A stream that is not owned is only flushed here, so that no failure goes unseen.
  void flush() override;

private:
  void line(const char* direction, std::size_t length, std::uint16_t port, std::uint8_t value);
  [[noreturn]] void failed(int error) const;

  std::unique_ptr<Port> ownedInner_;
  std::unique_ptr<std::ofstream> ownedFile_;
  Port* inner_;
  std::ostream* out_;
  std::string path_;
};

}  // namespace quelmix
