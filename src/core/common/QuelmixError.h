#pragma once
#include <stdexcept>
#include <string>

namespace quelmix {

// An error that reaches the user in the standard error box; the text is shown as it stands.
// Text is UTF-8.
class QuelmixError : public std::runtime_error {
public:
  explicit QuelmixError(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace quelmix
