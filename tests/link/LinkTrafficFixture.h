#pragma once
#include <gtest/gtest.h>

#include <string_view>

#include "link/CartLink.h"
#include "support/LinkWire.h"
#include "support/RecordingHost.h"
#include "support/RecordingPort.h"

namespace quelmix::test {

// A link on a recording port, with the port numbers of a card check already in place.
class LinkTraffic : public ::testing::Test {
protected:
  static constexpr std::uint16_t kBase = 0x378;

  LinkTraffic() { useBase(kBase); }

  void useBase(std::uint16_t base) {
    link.currentPortBase = base;
    link.dataPort = base;
    link.statusPort = base + 1;
    link.controlPort = base + 2;
    link.eppAddressPort = base + 3;
    link.eppDataPort = base + 4;
  }

  LinkWire wire(std::string_view steps = {}) const { return LinkWire(link.currentPortBase, steps); }

  // base+0 is computed but never reached, whatever ran.
  void TearDown() override {
    for (const auto& a : port.trace) ASSERT_NE(a.port, link.dataPort) << formatAccess(a);
  }

  RecordingPort port;
  RecordingHost host;
  CartLink link{&port, &host};
};

}  // namespace quelmix::test
