#include "WindowClose.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace quelmix::test {

namespace {

struct Disconnect {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name);
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(xcb_intern_atom_reply(c, cookie, nullptr),
                                                                       &std::free);
  return reply ? reply->atom : XCB_ATOM_NONE;
}

}  // namespace

bool AskWindowToClose(const std::string& display, std::uint32_t window) {
  std::unique_ptr<xcb_connection_t, Disconnect> c(xcb_connect(display.c_str(), nullptr));
  if (xcb_connection_has_error(c.get())) return false;
  const xcb_atom_t protocols = Atom(c.get(), "WM_PROTOCOLS");
  const xcb_atom_t deleteWindow = Atom(c.get(), "WM_DELETE_WINDOW");
  if (protocols == XCB_ATOM_NONE || deleteWindow == XCB_ATOM_NONE) return false;

  // SendEvent copies 32 bytes whatever the event's type.
  union {
    xcb_client_message_event_t message;
    char bytes[32];
  } event;
  std::memset(&event, 0, sizeof event);
  event.message.response_type = XCB_CLIENT_MESSAGE;
  event.message.format = 32;
  event.message.window = window;
  event.message.type = protocols;
  event.message.data.data32[0] = deleteWindow;
  event.message.data.data32[1] = XCB_CURRENT_TIME;
  // An empty event mask sends the event to the client that made the window. The request is
  // checked, which waits for the server's answer: an X server that sees a client hang up drops
  // the requests it has not read yet, so leaving right after a flush loses the close at random.
  const xcb_void_cookie_t sent =
      xcb_send_event_checked(c.get(), 0, window, XCB_EVENT_MASK_NO_EVENT, event.bytes);
  std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(c.get(), sent), &std::free);
  return !error && !xcb_connection_has_error(c.get());
}

}  // namespace quelmix::test
