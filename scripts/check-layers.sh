#!/usr/bin/env bash
# check-layers.sh: the folders of src/ are layers and includes only go down:
#   src/link  plain C++: no Qt, nothing of core/ or gui/
#   src/core  Qt Core: no Qt Gui or Widgets, nothing of gui/
#   src/gui   kit/ includes no pane and no main window; a pane includes no other pane and no main window
#             (a file named after its pane, such as MessagesPaneHistory, belongs to that pane)
# Prints each include that goes up or sideways and fails when there is one.
set -uo pipefail
cd "$(dirname "$0")/.."
status=0
bad() { echo "$1: $2" >&2; status=1; }
while IFS= read -r -d '' f; do
  while IFS= read -r line; do
    inc=${line#*[\"<]}; inc=${inc%%[\">]*}
    case "$f" in
      src/link/*)
        case "$line" in *'<Q'* | *'"core/'* | *'"gui/'*) bad "$f" "$line" ;; esac ;;
      src/core/*)
        case "$inc" in gui/* | QtGui* | QtWidgets* | QWidget | QApplication | QIcon | QPixmap | QImage | QPainter | QColor)
          bad "$f" "$line" ;; esac ;;
      src/gui/kit/*)
        case "$inc" in gui/panes/* | gui/main/*) bad "$f" "$line" ;; esac ;;
      src/gui/panes/*)
        own=$(basename "${f%.*}")
        case "$inc" in
          gui/main/*) bad "$f" "$line" ;;
          gui/panes/*Pane.h) [[ "$own" == "$(basename "$inc" .h)"* ]] || bad "$f" "$line" ;;
        esac ;;
    esac
  done < <(grep -E '^\s*#\s*include' "$f")
done < <(find src -name '*.h' -print0 -o -name '*.cpp' -print0)
[ $status -eq 0 ] && echo "check-layers.sh: every include goes down"
exit $status
