#pragma once
#include <gtest/gtest.h>

#include <string_view>

#include "cart/link/CartLink.h"
#include "support/LinkWire.h"
#include "support/RecordingHost.h"
#include "support/RecordingPort.h"

namespace quelmix::test {

// A link on a recording port, with the port numbers of a card check already in place.
class LinkTraffic : public ::testing::Test {
protected:
  static constexpr std::uint16_t kBase = 0x378;

  LinkTraffic() { UseBase(kBase); }

  void UseBase(std::uint16_t base) {
    link.CurrentPortBase = base;
    link.DataPort = base;
    link.StatusPort = base + 1;
    link.ControlPort = base + 2;
    link.EppAddressPort = base + 3;
    link.EppDataPort = base + 4;
  }

  LinkWire Wire(std::string_view steps = {}) const { return LinkWire(link.CurrentPortBase, steps); }

  // base+0 is computed but never reached, whatever ran.
  void TearDown() override {
    for (const auto& a : port.trace) ASSERT_NE(a.port, link.DataPort) << FormatAccess(a);
  }

  RecordingPort port;
  RecordingHost host;
  CartLink link{&port, &host};
};

}  // namespace quelmix::test
