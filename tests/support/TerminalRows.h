#pragma once
// What a terminal shows after the text a run wrote to it: carriage return, newline, erase to the
// end of the line ("\033[K") and the wrap at the last column, which is all a progress bar uses.
// A bar that is still in a row after the run is one the user sees left behind.
#include <string>
#include <vector>

namespace quelmix::test {

// A terminal of some columns, written to.
class Terminal {
public:
  explicit Terminal(int columns) : columns_(std::size_t(columns)) {}

  void write(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text.compare(i, 3, "\033[K") == 0) {
        rows_.back().resize(cursor_);
        i += 2;
      } else {
        put(text[i]);
      }
    }
  }
  // The rows, oldest first; the last is the one the cursor is on.
  const std::vector<std::string>& rows() const { return rows_; }

private:
  void put(char c) {
    if (c == '\r') {
      cursor_ = 0;  // back to the start of the cursor's row only, not of a wrapped line
      return;
    }
    if (c == '\n') {
      rows_.emplace_back();
      cursor_ = 0;
      return;
    }
    if (cursor_ == columns_) {
      rows_.emplace_back();
      cursor_ = 0;
    }
    std::string& row = rows_.back();
    if (cursor_ < row.size())
      row[cursor_] = c;
    else
      row.push_back(c);
    ++cursor_;
  }

  std::size_t columns_;
  std::vector<std::string> rows_{1};
  std::size_t cursor_ = 0;
};

inline std::vector<std::string> terminalRows(const std::string& text, int columns) {
  Terminal terminal(columns);
  terminal.write(text);
  return terminal.rows();
}

// Each text drawn from the start of a row: the pieces between carriage returns and newlines,
// without the erase sequences.
inline std::vector<std::string> drawnPieces(const std::string& text) {
  std::vector<std::string> pieces(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n')
      pieces.emplace_back();
    else if (text.compare(i, 3, "\033[K") == 0)
      i += 2;
    else
      pieces.back() += text[i];
  }
  return pieces;
}

// A progress bar's text, in any of its forms ("Flash: [### ] 3/64 ...", "Verify: 3/64").
inline bool isBar(const std::string& piece) {
  for (const char* task : {"Flash:", "Verify:", "Backup:"})
    if (piece.rfind(task, 0) == 0) return true;
  return false;
}

inline std::vector<std::string> barsIn(const std::string& text) {
  std::vector<std::string> bars;
  for (const std::string& piece : drawnPieces(text))
    if (isBar(piece)) bars.push_back(piece);
  return bars;
}

// The cursor's row each time a bar had just been drawn: the bar alone when nothing of a longer
// line before it is left at its end.
inline std::vector<std::string> shownBars(const std::string& text, int columns) {
  Terminal terminal(columns);
  std::vector<std::string> shown;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t to = text.find_first_of("\r\n", from + 1);
    if (to == std::string::npos) to = text.size();
    const std::string piece = text.substr(from, to - from);
    terminal.write(piece);
    const std::vector<std::string> drawn = drawnPieces(piece);
    if (!drawn.empty() && isBar(drawn.back())) shown.push_back(terminal.rows().back());
    from = to;
  }
  return shown;
}

// The rows that still hold a bar.
inline std::vector<std::string> barsLeft(const std::string& text, int columns) {
  std::vector<std::string> left;
  for (const std::string& row : terminalRows(text, columns))
    if (isBar(row)) left.push_back(row);
  return left;
}

// The bars of columns characters or more: ones that reach the last column or wrap.
inline std::vector<std::string> barsOfAtLeast(const std::vector<std::string>& bars, std::size_t columns) {
  std::vector<std::string> wide;
  for (const std::string& bar : bars)
    if (bar.size() >= columns) wide.push_back(bar);
  return wide;
}

// How many there are and the first, for a failure's message.
inline std::string countAndFirst(const std::vector<std::string>& list) {
  return list.empty() ? "none" : std::to_string(list.size()) + ", the first: \"" + list.front() + "\"";
}

}  // namespace quelmix::test
