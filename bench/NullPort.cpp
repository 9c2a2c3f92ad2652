/*
 * Provides one shared port, created on first use, that drops writes and reads as zero.
 */
#include "NullPort.h"

namespace quelmix::bench {

namespace {
class DoNothingPort : public Port {
public:
  void PortOut(std::uint16_t, std::uint8_t) override {}
  std::uint8_t PortIn(std::uint16_t) override { return 0; }
};
}  // namespace

Port& NullPort() {
  static DoNothingPort port;
  return port;
}

}  // namespace quelmix::bench
