/*
 * Speaks to an X server over a short-lived connection of its own, so a test can act as another
 * client of the program it watches. Both entry points connect, look up the atoms they need through
 * one helper and drop the connection on every return path. One sends a single message and waits
 * for the server's verdict; the other asks for the clipboard, waits for events until a deadline
 * and then reads the text from a property.
 */
#include "system/e2e/WindowClose.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace quelmix::test {

namespace {

struct Disconnect {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

// Each call waits for the server's reply. The 0 makes the server create a name it does not know
// yet, so XCB_ATOM_NONE comes back only when the request itself failed.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name);
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(xcb_intern_atom_reply(c, cookie, nullptr),
                                                                       &std::free);
  return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

}  // namespace

bool askWindowToClose(const std::string& display, std::uint32_t window) {
  std::unique_ptr<xcb_connection_t, Disconnect> c(xcb_connect(display.c_str(), nullptr));
  if (xcb_connection_has_error(c.get())) return false;
  const xcb_atom_t protocols = atom(c.get(), "WM_PROTOCOLS");
  const xcb_atom_t deleteWindow = atom(c.get(), "WM_DELETE_WINDOW");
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
  const xcb_void_cookie_t sent = xcb_send_event_checked(c.get(), 0, window, XCB_EVENT_MASK_NO_EVENT, event.bytes);
  std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(c.get(), sent), &std::free);
  // A null error alone proves nothing, as a broken connection gives one too.
  return !error && !xcb_connection_has_error(c.get());
}

std::optional<std::string> clipboardText(const std::string& display, int timeoutMs) {
  std::unique_ptr<xcb_connection_t, Disconnect> c(xcb_connect(display.c_str(), nullptr));
  if (xcb_connection_has_error(c.get())) return std::nullopt;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data;
  // The window is never mapped; it exists because a selection's owner needs a requestor's window
  // to put the text on.
  const xcb_window_t window = xcb_generate_id(c.get());
  xcb_create_window(c.get(), XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  const xcb_atom_t clipboard = atom(c.get(), "CLIPBOARD");
  const xcb_atom_t utf8 = atom(c.get(), "UTF8_STRING");
  const xcb_atom_t into = atom(c.get(), "QUELMIX_PASTE");
  xcb_convert_selection(c.get(), window, clipboard, utf8, into, XCB_CURRENT_TIME);
  xcb_flush(c.get());

  // The owner answers with a SelectionNotify once it has put the text on our window.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  pollfd fd{xcb_get_file_descriptor(c.get()), POLLIN, 0};
  xcb_atom_t answered = XCB_ATOM_NONE;
  for (bool done = false; !done;) {
    // Events are drained before poll, since xcb may have read the answer into its own queue
    // already and the socket would then stay silent.
    while (xcb_generic_event_t* event = xcb_poll_for_event(c.get())) {
      // The mask clears the top bit that SendEvent sets: an owner's 159 becomes 31,
      // SelectionNotify.
      if ((event->response_type & 0x7F) == XCB_SELECTION_NOTIFY) {
        answered = reinterpret_cast<xcb_selection_notify_event_t*>(event)->property;
        done = true;
      }
      std::free(event);
    }
    if (done) break;
    // Worked out anew on each pass, so unrelated events cannot stretch the timeout.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
    if (left.count() <= 0 || poll(&fd, 1, int(left.count())) <= 0 || xcb_connection_has_error(c.get()))
      return std::nullopt;
  }
  if (answered == XCB_ATOM_NONE) return std::nullopt;
  // The length counts 4-byte units, so 1 << 20 reads up to 4 MiB.
  std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
      xcb_get_property_reply(c.get(), xcb_get_property(c.get(), 1, window, into, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
                             nullptr),
      &std::free);
  if (!reply) return std::nullopt;
  const char* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
  return std::string(bytes, std::size_t(xcb_get_property_value_length(reply.get())));
}

}  // namespace quelmix::test
