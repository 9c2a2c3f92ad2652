#pragma once
// A port that records every access and answers reads from a script, a callback or a port
// behind it, and one that the platform refuses. Header-only; used by the link, port and
// cartridge tests.
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "link/Port.h"

namespace quelmix::test {

struct PortAccess {
  bool out = true;
  std::uint16_t port = 0;
  std::uint8_t value = 0;  // for a read: the answer that was given
  bool operator==(const PortAccess&) const = default;
};

// "out 0x37b 0x02" / "in 0x37c 0x12", the format of the trace back end. Without the read value
// a read is "in 0x37c" (expected traces do not know what the hardware answers).
inline std::string formatAccess(const PortAccess& a, bool withReadValue = true) {
  char line[32];
  if (a.out)
    std::snprintf(line, sizeof line, "out 0x%03x 0x%02x", a.port, a.value);
  else if (withReadValue)
    std::snprintf(line, sizeof line, "in 0x%03x 0x%02x", a.port, a.value);
  else
    std::snprintf(line, sizeof line, "in 0x%03x", a.port);
  return line;
}

class RecordingPort : public Port {
public:
  // Reads are answered by the first of: the script (front first), the callback, the port
  // behind (which also receives every write), 0xFF (an unconnected port floats high).
  explicit RecordingPort(Port* behind = nullptr) : behind_(behind) {}

  void portOut(std::uint16_t port, std::uint8_t value) override {
    if (recording) trace.push_back({true, port, value});
    ++outs;
    if (behind_) behind_->portOut(port, value);
  }

  std::uint8_t portIn(std::uint16_t port) override {
    std::uint8_t value = 0xFF;
    if (!scripted.empty()) {
      value = scripted.front();
      scripted.pop_front();
      if (behind_) behind_->portIn(port);  // keep the device behind in step
    } else if (answer) {
      value = answer(port);
    } else if (behind_) {
      value = behind_->portIn(port);
    }
    if (recording) trace.push_back({false, port, value});
    ++ins;
    return value;
  }

  void script(std::initializer_list<std::uint8_t> values) { scripted.insert(scripted.end(), values); }
  void script(const std::vector<std::uint8_t>& values) {
    scripted.insert(scripted.end(), values.begin(), values.end());
  }
  void clear() {
    trace.clear();
    outs = ins = 0;
  }
  std::uint64_t accesses() const { return outs + ins; }

  std::vector<PortAccess> trace;
  std::deque<std::uint8_t> scripted;  // what the next reads give, in order
  std::function<std::uint8_t(std::uint16_t port)> answer;
  bool recording = true;  // off: count only (long runs)
  std::uint64_t outs = 0, ins = 0;

private:
  Port* behind_;
};

// A port the platform refuses: every access throws PortError with the given text.
class RefusedPort : public Port {
public:
  explicit RefusedPort(std::string text) : text_(std::move(text)) {}
  void portOut(std::uint16_t, std::uint8_t) override { throw PortError(text_); }
  std::uint8_t portIn(std::uint16_t) override { throw PortError(text_); }

private:
  std::string text_;
};

}  // namespace quelmix::test
