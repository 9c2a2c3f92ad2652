#pragma once
// Port traffic of real link operations against the simulated programmer, written in the byte
// encodings of the simulator and link fuzz targets: their seeds start from what the hardware
// really sees and answers.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/CartLink.h"
#include "link/sim/SimProgrammer.h"

namespace quelmix::fuzz {

// Busy times short enough that a fuzz run polls a few times, not thousands.
inline sim::SimTiming fastTiming() {
  sim::SimTiming t;
  t.page4MbMicros = 40;
  t.erase4MbMicros = 1000;
  t.halfPage16MbMicros = 20;
  t.erase16MbMicros = 300;
  return t;  // byteLoadMicros stays: the link writes a page's bytes back to back
}

// The simulator target's operations (see fuzz_sim.cpp for the whole encoding).
enum SimOp : std::uint8_t { kSimOut = 0x00, kSimIn = 0x10, kSimAdvance = 0x20, kSimSpecial = 0x30 };

// Simulated microseconds one turn of the message pump lets pass in a recorded run.
constexpr std::uint8_t kPumpMicros = 10;

// Link pumps are scaled down so a chip erase's Pause(65536) is a few dozen turns.
constexpr int kPumpScale = 1000;

// Polls give up after this many reads here (the real bounds take minutes of reads); still more
// than the simulated chips need with their short busy times, so recorded runs succeed.
constexpr std::uint32_t kPollLimit = 1024;

inline void useFuzzLimits(CartLink& link) {
  link.setPumpScale(kPumpScale);
  link.statusPollLimit = link.togglePollLimit = kPollLimit;
}

// Sits between the link and the simulator and writes down every access twice: as simulator
// input (config byte, then out/in/advance operations) and as link input (the answers to reads).
class TraceRecorder : public Port, public LinkHost {
public:
  TraceRecorder(sim::ChipModel chip, std::uint8_t simConfigByte)
      : sim_(sim::SimConfig{0x378, chip, true, fastTiming()}) {
    simInput.push_back(simConfigByte);
  }

  void portOut(std::uint16_t port, std::uint8_t value) override {
    simInput.push_back(static_cast<std::uint8_t>(kSimOut | offset(port)));
    simInput.push_back(value);
    sim_.portOut(port, value);
  }
  std::uint8_t portIn(std::uint16_t port) override {
    simInput.push_back(static_cast<std::uint8_t>(kSimIn | offset(port)));
    const std::uint8_t value = sim_.portIn(port);
    linkAnswers.push_back(value);
    return value;
  }

  void statusMessage(MessageColour, const std::string&) override {}
  void setLabel(Label, const std::string&) override {}
  void setProgressMax(int) override {}
  void setProgressPos(int) override {}
  void setAction(const std::string&, std::optional<std::uint32_t>) override {}
  void pump() override {
    simInput.push_back(kSimAdvance);
    simInput.push_back(kPumpMicros);
    sim_.advanceMicros(kPumpMicros);
  }
  std::uint16_t portBase() override { return 0x378; }
  bool directIoFirst() override { return false; }

  sim::SimProgrammer& sim() { return sim_; }

  std::vector<std::uint8_t> simInput;
  std::vector<std::uint8_t> linkAnswers;

private:
  static std::uint8_t offset(std::uint16_t port) { return static_cast<std::uint8_t>((port - 0x378) & 0x07); }
  sim::SimProgrammer sim_;
};

// One recorded operation: a link over the recorder, set up as the cartridge operations use it.
struct RecordedRun {
  RecordedRun(sim::ChipModel chip, std::uint8_t simConfigByte)
      : recorder(chip, simConfigByte), link(&recorder, &recorder) {
    useFuzzLimits(link);
  }
  // Input for a target that answers the link from a list: head, then the answers this run got.
  std::vector<std::uint8_t> answersInput(std::vector<std::uint8_t> head) const {
    head.insert(head.end(), recorder.linkAnswers.begin(), recorder.linkAnswers.end());
    return head;
  }
  TraceRecorder recorder;
  CartLink link;
};

// Hardware that answers reads from a list (in order; 0xFF, a floating bus, once it runs out) and
// takes every write: what the link targets put behind the link. Also the host, with no window.
class AnsweringPort : public Port, public LinkHost {
public:
  AnsweringPort(const std::uint8_t* answers, std::size_t count) : answers_(answers), count_(count) {}
  void portOut(std::uint16_t, std::uint8_t) override {}
  std::uint8_t portIn(std::uint16_t) override { return next_ < count_ ? answers_[next_++] : 0xFF; }

  void statusMessage(MessageColour, const std::string& text) override { messages.push_back(text); }
  void setLabel(Label, const std::string&) override {}
  void setProgressMax(int) override {}
  void setProgressPos(int) override {}
  void setAction(const std::string&, std::optional<std::uint32_t>) override {}
  void pump() override {}
  std::uint16_t portBase() override { return 0x378; }
  bool directIoFirst() override { return false; }

  std::vector<std::string> messages;

private:
  const std::uint8_t* answers_;
  std::size_t count_;
  std::size_t next_ = 0;
};

// A bank's worth of data that is not all 0xFF, so programming has something to do.
inline void fillBank(CartLink& link) {
  std::uint32_t x = 0x12345678;
  for (int i = 0; i < CartLink::kRomBank; ++i) {
    x = x * 1103515245u + 12345u;
    link.buffer[i] = static_cast<std::uint8_t>(x >> 24);
  }
}

}  // namespace quelmix::fuzz
