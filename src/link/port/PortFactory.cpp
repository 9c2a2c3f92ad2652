/*
 * Finds the kernel's parallel ports and opens one through ppdev or direct port I/O. Each parportN
 * directory under the proc root yields a number, addresses and modes; the base address asked for
 * is matched against that list to get the device path ppdev needs. Opening tries the two back ends
 * in the order the options prefer and keeps the reason for each failure, so that when neither
 * opens, a single PortError reports both. Opening by device path skips the search and the second
 * back end.
 */
#include "link/port/PortFactory.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "link/HexText.h"
#include "link/port/PpdevPort.h"
#include "link/port/RawIoPort.h"

namespace quelmix {

namespace fs = std::filesystem;

namespace {

// Number of a "parportN" directory, or -1.
int portNumber(const std::string& name) {
  constexpr std::string_view prefix = "parport";
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return -1;
  int number = -1;
  const char* first = name.data() + prefix.size();
  const char* last = name.data() + name.size();
  const auto [end, error] = std::from_chars(first, last, number);
  // Digits must fill the rest of the name: "parport0" gives 0, while "parport0x" stops early and
  // gives -1.
  return (error == std::errc() && end == last) ? number : -1;
}

// One number of a base-addr file; decimal as the kernel writes it, 0x-prefixed hex accepted.
bool parseAddress(const std::string& text, unsigned long& value) {
  try {
    std::size_t used = 0;
    // stoul throws on text without digits or a number too large, which the catch turns into false;
    // used catches trailing characters, as in "888x".
    value = std::stoul(text, &used, text.rfind("0x", 0) == 0 ? 16 : 10);
    return used == text.size();
  } catch (const std::exception&) {
    return false;
  }
}

// The base, and base_hi when the file has it (0 when not).
bool readBaseAddress(const fs::path& file, unsigned long& base, unsigned long& baseHi) {
  std::ifstream in(file);
  std::string text;
  if (!(in >> text) || !parseAddress(text, base)) return false;
  baseHi = 0;
  // A bad or oversized second number only loses baseHi; the port stays usable through its base.
  if ((in >> text) && (!parseAddress(text, baseHi) || baseHi > 0xFFFF)) baseHi = 0;
  return true;
}

// The first line of a small kernel file, without its line end; empty when unreadable.
std::string readLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// A reason inside a longer message: without its closing full stop.
std::string reason(const PortError& e) {
  std::string text = e.what();
  // The caller puts its own full stop after the reason, so one left here would double.
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

}  // namespace

std::string parportProcRoot() {
  const char* root = std::getenv("QUELMIX_PARPORT_PROC");
  return root && *root ? root : "/proc/sys/dev/parport";
}

std::vector<ParportInfo> listParports(const std::string& procRoot, const std::string& devRoot) {
  std::error_code error;
  std::vector<ParportInfo> ports;
  // With the error code passed, a missing proc root gives an empty loop instead of an exception.
  for (const auto& entry : fs::directory_iterator(procRoot, error)) {
    const std::string name = entry.path().filename().string();
    const int number = portNumber(name);
    unsigned long base = 0, baseHi = 0;
    // The range check comes before the narrowing below, which would otherwise turn 0x10378 into
    // 0x378 and match the wrong port.
    if (number < 0 || !readBaseAddress(entry.path() / "base-addr", base, baseHi) || base > 0xFFFF) continue;
    ParportInfo info;
    info.number = number;
    info.device = (fs::path(devRoot) / name).string();
    info.base = std::uint16_t(base);
    info.baseHi = std::uint16_t(baseHi);
    info.modes = readLine(entry.path() / "modes");
    ports.push_back(info);
  }
  // Directory iteration has no defined order; sorting by number makes the list, and which port
  // wins when two share a base, repeatable.
  std::sort(ports.begin(), ports.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
  return ports;
}

std::string findParportDevice(std::uint16_t base, const std::string& procRoot, const std::string& devRoot) {
  for (const ParportInfo& port : listParports(procRoot, devRoot))
    if (port.base == base) return port.device;
  return {};
}

bool ParportModes::hasEpp() const {
  // Commas at both ends let the first and last modes match too, and only as whole words: "ECPEPP"
  // does not count as "EPP".
  std::string list = "," + modes + ",";
  return list.find(",EPP,") != std::string::npos;
}

ParportModes modesOfDevice(const std::string& devicePath, const std::string& procRoot) {
  // Only the last path component matters: "/dev/parport0" looks up "parport0" under the proc root.
  const fs::path dir = fs::path(procRoot) / fs::path(devicePath).filename();
  std::error_code error;
  ParportModes result;
  // Tells a port the kernel does not list from one whose modes file is empty or unreadable.
  result.known = fs::is_directory(dir, error);
  result.modes = readLine(dir / "modes");
  return result;
}

std::unique_ptr<Port> openParallelPort(std::uint16_t base, const PortOpenOptions& options) {
  // The PC's own controllers (DMA, interrupts, timer, keyboard) sit below 0x100: direct port I/O
  // there would write into them, and no parallel port was ever put there.
  if (base < kLowestPortBase)
    throw PortError("Cannot open the parallel port at " + hexText(base) + ": addresses below " +
                        hexText(kLowestPortBase) + " belong to the PC's own controllers, not to a parallel port; " +
                        "choose the port's base address (LPT1 is 0x378).",
                    PortError::Kind::NotParallelPort);
  // Empty when no listed port has this base; that rules out ppdev and also steers which failure
  // kind is reported at the end.
  const std::string device = findParportDevice(base, options.procRoot, options.devRoot);
  std::string ppdevReason;
  PortError::Kind ppdevKind = PortError::Kind::NoDevice;
  // Returns null on a PortError and leaves text and kind in the captured variables for the final
  // message; other exceptions pass through.
  auto tryPpdev = [&]() -> std::unique_ptr<Port> {
    if (device.empty()) {
      ppdevReason = "the kernel knows no parallel port at " + hexText(base) + " (" + options.procRoot +
                    "; load the parport_pc module, or choose the port's base address)";
      return nullptr;
    }
    try {
      return std::make_unique<PpdevPort>(device, base);
    } catch (const PortError& e) {
      ppdevReason = reason(e);
      ppdevKind = e.kind();
      return nullptr;
    }
  };
  std::string rawReason = "not tried";
  PortError::Kind rawKind = PortError::Kind::Other;
  auto tryRaw = [&]() -> std::unique_ptr<Port> {
    // Disabled direct I/O leaves rawReason at "not tried", which the message completes with
    // "(disabled)".
    if (!options.allowRawIo) return nullptr;
    try {
      return std::make_unique<RawIoPort>(base, options.procRoot);
    } catch (const PortError& e) {
      rawReason = reason(e);
      rawKind = e.kind();
      return nullptr;
    }
  };

  std::unique_ptr<Port> port;
  // Direct I/O is tried at most once, before or after ppdev, because the two conditions exclude
  // each other.
  if (options.preferRawIo && (port = tryRaw())) return port;
  if ((port = tryPpdev())) return port;
  if (!options.preferRawIo && (port = tryRaw())) return port;
  // Where the kernel has the port, ppdev is the way to it whatever direct I/O said.
  const PortError::Kind kind = !device.empty() || !options.allowRawIo ? ppdevKind : rawKind;
  throw PortError("Cannot open the parallel port at " + hexText(base) + ". Through ppdev: " + ppdevReason +
                      ". Direct port I/O: " + rawReason + (options.allowRawIo ? "" : " (disabled)") + ".",
                  kind);
}

std::unique_ptr<Port> openParallelDevice(const std::string& devicePath, std::uint16_t linkBase) {
  // Nothing is tried in its place: a PortError from the constructor goes straight to the caller.
  return std::make_unique<PpdevPort>(devicePath, linkBase);
}

}  // namespace quelmix
