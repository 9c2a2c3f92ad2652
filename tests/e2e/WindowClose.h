#pragma once
#include <cstdint>
#include <string>

namespace quelmix::test {

// Asks an X window to close the way a window manager's close button does: a WM_DELETE_WINDOW
// client message to the window's owner. No window manager runs under the test's X server, and
// xdotool can only destroy a window, which is not a close. Returns once the X server has taken
// the request; false when the display cannot be reached or the server refused it.
bool AskWindowToClose(const std::string& display, std::uint32_t window);

}  // namespace quelmix::test
