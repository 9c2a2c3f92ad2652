#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace quelmix::test {

// Asks an X window to close the way a window manager's close button does: a WM_DELETE_WINDOW
// client message to the window's owner. No window manager runs under the test's X server, and
// xdotool can only destroy a window, which is not a close. Returns once the X server has taken
// the request; false when the display cannot be reached or the server refused it.
bool askWindowToClose(const std::string& display, std::uint32_t window);

// The text the owner of the X clipboard (CLIPBOARD, as Ctrl+C fills it) gives as UTF-8, asked
// as any program pasting asks; nullopt when it has no owner, the owner refuses, or no answer
// comes within timeoutMs.
std::optional<std::string> clipboardText(const std::string& display, int timeoutMs = 5000);

}  // namespace quelmix::test
