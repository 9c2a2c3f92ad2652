/*
 * Turns kernel text files into answers about I/O ports. A port query parses the whole ioports list
 * into ranges, drops it all if no address shows, then walks the requested ports and names the
 * first one whose innermost range belongs to something other than a parallel port. The lockdown
 * query picks the bracketed word out of its file. Unreadable files give empty results, never an
 * exception of their own, so an empty answer does not prove a port free.
 */
#include "link/port/KernelFiles.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace quelmix {

namespace {

std::string envOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  // A variable that is set but empty counts as unset.
  return value && *value ? value : fallback;
}

struct IoRange {
  unsigned from = 0, to = 0;  // inclusive, as the list writes them
  int depth = 0;              // two spaces of indent per level: a range inside the one above
  std::string name;
};

bool parseRange(const std::string& line, IoRange& range) {
  std::size_t indent = line.find_first_not_of(' ');
  if (indent == std::string::npos) return false;
  unsigned from = 0, to = 0;
  int used = 0;
  // %n adds nothing to sscanf's count, so a line cut off before its colon still returns 2; only
  // used staying 0 reveals it.
  if (std::sscanf(line.c_str() + indent, "%x-%x : %n", &from, &to, &used) < 2 || used == 0) return false;
  range.from = from;
  range.to = to;
  // An indent of four spaces gives depth 2, inside a range of depth 1.
  range.depth = int(indent / 2);
  range.name = line.substr(indent + std::size_t(used));
  while (!range.name.empty() && (range.name.back() == '\n' || range.name.back() == '\r')) range.name.pop_back();
  return true;
}

// A PCI function's own name in the list ("0000:03:00.0"), which a card without its driver loaded
// has there.
bool isPciAddress(const std::string& name) {
  unsigned domain, bus, slot, function;
  char end;
  // Exactly 4 means the name ends after the function digit; trailing text would fill end and make
  // it 5.
  return std::sscanf(name.c_str(), "%4x:%2x:%2x.%1u%c", &domain, &bus, &slot, &function, &end) == 4;
}

// Class 0x0701xx: a parallel port controller.
bool isParallelCard(const std::string& pciAddress) {
  std::ifstream in("/sys/bus/pci/devices/" + pciAddress + "/class");
  std::string text;
  return (in >> text) && text.rfind("0x0701", 0) == 0;
}

std::string hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", value);
  return text;
}

}  // namespace

std::string ioPortsFile() { return envOr("QUELMIX_IOPORTS_FILE", "/proc/ioports"); }
std::string lockdownFile() { return envOr("QUELMIX_LOCKDOWN_FILE", "/sys/kernel/security/lockdown"); }

namespace {
// The list's ranges, none when it cannot be read or hides its addresses.
std::vector<IoRange> shownRanges(const std::string& file) {
  std::ifstream in(file);
  std::vector<IoRange> ranges;
  std::string line;
  bool addressesShown = false;
  while (std::getline(in, line)) {
    IoRange range;
    if (!parseRange(line, range)) continue;
    // One nonzero end is enough to believe the list, since a hidden one reads 0000-0000
    // throughout.
    addressesShown = addressesShown || range.to != 0;
    ranges.push_back(range);
  }
  if (!addressesShown) ranges.clear();
  return ranges;
}
}  // namespace

bool ioPortsShown(const std::string& file) { return !shownRanges(file).empty(); }

std::string ioPortOwner(std::uint16_t from, unsigned count, const std::string& file) {
  const std::vector<IoRange> ranges = shownRanges(file);
  // Counted in unsigned, so a range reaching 0xFFFF ends instead of wrapping to 0.
  for (unsigned port = from; port < unsigned(from) + count; ++port) {
    const IoRange* deepest = nullptr;
    for (const IoRange& range : ranges)
      if (port >= range.from && port <= range.to && (!deepest || range.depth > deepest->depth)) deepest = &range;
    if (!deepest) continue;
    const std::string& name = deepest->name;
    // These owners clear only this port; the loop goes on, as a later port may have another.
    if (name.rfind("parport", 0) == 0 || name.rfind("PCI Bus", 0) == 0 || name.rfind("PCI bus", 0) == 0) continue;
    if (isPciAddress(name) && isParallelCard(name)) continue;
    return (isPciAddress(name) ? "PCI device " + name : name) + " (" + hex4(deepest->from) + "-" + hex4(deepest->to) +
           ")";
  }
  return {};
}

std::string lockdownMode(const std::string& file) {
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  const std::size_t open = text.find('['), close = text.find(']');
  // From "none [integrity] confidentiality" the brackets yield "integrity".
  if (open == std::string::npos || close == std::string::npos || close < open) return {};
  const std::string mode = text.substr(open + 1, close - open - 1);
  return mode == "none" ? std::string() : mode;
}

}  // namespace quelmix
