#include "WindowClose.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <type_traits>

namespace quelmix::test {

namespace {

// libxcb is loaded at run time (the X client library Qt's own X back end uses), so the tests link
// nothing new. The calls below are the X protocol's InternAtom and SendEvent; cookies are one
// unsigned int, replies and events are the protocol's fixed 32-byte layouts.
struct Xcb {
  void* lib = nullptr;
  void* (*connect)(const char*, int*) = nullptr;
  int (*hasError)(void*) = nullptr;
  unsigned (*internAtom)(void*, std::uint8_t, std::uint16_t, const char*) = nullptr;
  std::uint8_t* (*internAtomReply)(void*, unsigned, void**) = nullptr;
  unsigned (*sendEvent)(void*, std::uint8_t, std::uint32_t, std::uint32_t, const char*) = nullptr;
  int (*flush)(void*) = nullptr;
  void (*disconnect)(void*) = nullptr;

  bool Load() {
    lib = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    auto get = [this](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
      return fn != nullptr;
    };
    return get(connect, "xcb_connect") && get(hasError, "xcb_connection_has_error") &&
           get(internAtom, "xcb_intern_atom") && get(internAtomReply, "xcb_intern_atom_reply") &&
           get(sendEvent, "xcb_send_event") && get(flush, "xcb_flush") && get(disconnect, "xcb_disconnect");
  }
  ~Xcb() {
    if (lib) dlclose(lib);
  }
};

std::uint32_t Atom(Xcb& x, void* c, const char* name) {
  std::uint8_t* reply = x.internAtomReply(c, x.internAtom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
  if (!reply) return 0;
  std::uint32_t atom = 0;
  std::memcpy(&atom, reply + 8, 4);
  std::free(reply);
  return atom;
}

}  // namespace

bool AskWindowToClose(const std::string& display, std::uint32_t window) {
  Xcb x;
  if (!x.Load()) return false;
  void* c = x.connect(display.c_str(), nullptr);
  if (!c) return false;
  bool sent = false;
  if (x.hasError(c) == 0) {
    const std::uint32_t protocols = Atom(x, c, "WM_PROTOCOLS");
    const std::uint32_t deleteWindow = Atom(x, c, "WM_DELETE_WINDOW");
    if (protocols && deleteWindow) {
      std::array<char, 32> event{};
      event[0] = 33;  // ClientMessage
      event[1] = 32;  // format: 32-bit data
      std::memcpy(&event[4], &window, 4);
      std::memcpy(&event[8], &protocols, 4);
      std::memcpy(&event[12], &deleteWindow, 4);  // data[0]; data[1], the time, 0: CurrentTime
      x.sendEvent(c, 0, window, 0, event.data());
      sent = x.flush(c) > 0;
    }
  }
  x.disconnect(c);
  return sent;
}

}  // namespace quelmix::test
