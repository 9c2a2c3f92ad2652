/*
 * Turns the link's calls into plain data that a test can inspect. Messages, actions and progress
 * positions pile up in call order, while a label or the progress maximum keeps only its latest
 * value. The port base and direct I/O queries answer from public fields, so a test sets those
 * before the link asks.
 */
#pragma once
// A LinkHost that keeps everything the link tells it. Header-only.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "link/LinkHost.h"

namespace quelmix::test {

class RecordingHost : public LinkHost {
public:
  struct Message {
    MessageColour colour;
    std::string text;
    bool operator==(const Message&) const = default;
  };
  struct Action {
    std::string letter;
    // No colour and a colour of 0 compare as different.
    std::optional<std::uint32_t> colour;
    bool operator==(const Action&) const = default;
  };

  void statusMessage(MessageColour colour, const std::string& text) override { messages.push_back({colour, text}); }
  void setLabel(Label label, const std::string& caption) override { labels[label] = caption; }
  void setProgressMax(int maximum) override { progressMax = maximum; }
  void setProgressPos(int position) override { progressPositions.push_back(position); }
  void setAction(const std::string& letter, std::optional<std::uint32_t> colour) override {
    actions.push_back({letter, colour});
  }
  // Counts before calling back, so onPump sees pumps == 1 on the first call; the check matters
  // because calling an empty std::function throws.
  void pump() override {
    ++pumps;
    if (onPump) onPump();
  }
  std::uint16_t portBase() override { return base; }
  bool directIoFirst() override { return askDirectIoFirst; }

  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(m.text);
    return out;
  }
  // A label never set and one set to an empty caption both give an empty string.
  std::string labelText(LinkHost::Label label) const {
    const auto it = labels.find(label);
    return it == labels.end() ? std::string() : it->second;
  }
  // Joined without separators and without colours: "A" then "B" gives "AB".
  std::string letters() const {
    std::string out;
    for (const auto& a : actions) out += a.letter;
    return out;
  }

  std::vector<Message> messages;
  std::map<LinkHost::Label, std::string> labels;
  std::vector<Action> actions;
  int progressMax = 0;
  std::vector<int> progressPositions;
  long pumps = 0;
  std::function<void()> onPump;
  std::uint16_t base = 0x378;
  bool askDirectIoFirst = false;
};

}  // namespace quelmix::test
