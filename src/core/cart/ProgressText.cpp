#include "core/cart/ProgressText.h"

#include <algorithm>

namespace quelmix {

namespace {
// The first banks of a pass include the card check and the erase wait: a rate from fewer
// banks than this share says little about the rest.
constexpr double kTimeLeftFrom = 0.03;
}  // namespace

QString progressText(int value, int maximum, qint64 elapsedMs) {
  if (maximum <= 0) return QString();
  const double done = std::clamp(double(value) / maximum, 0.0, 1.0);
  QString text = QString::number(int(done * 100)) + "%";
  if (done < kTimeLeftFrom || done >= 1.0 || elapsedMs <= 0) return text;
  const qint64 left = qint64(double(elapsedMs) * (1.0 - done) / done / 1000.0 + 0.5);
  const qint64 hours = left / 3600, minutes = left / 60 % 60, seconds = left % 60;
  const auto two = [](qint64 n) { return QString::number(n).rightJustified(2, '0'); };
  text += ", " + (hours ? QString::number(hours) + ":" + two(minutes) : QString::number(minutes)) + ":" + two(seconds) +
          " left";
  return text;
}

}  // namespace quelmix
