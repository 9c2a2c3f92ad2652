#include "app/GuiColours.h"

#include <QPalette>
#include <QWidget>
#include <cmath>

namespace quelmix {

namespace {

constexpr double kReadable = 4.5;
constexpr double kDarkBelow = 0.2;  // relative luminance of a background taken as dark

double Linear(double channel) {
  return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& c) {
  return 0.2126 * Linear(c.redF()) + 0.7152 * Linear(c.greenF()) + 0.0722 * Linear(c.blueF());
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool IsDarkPalette(const QPalette& palette) {
  return Luminance(palette.color(QPalette::Window)) < kDarkBelow;
}

QColor ReadableOn(const QColor& wanted, const QColor& background) {
  if (Luminance(background) >= kDarkBelow || ContrastRatio(wanted, background) >= kReadable) return wanted;
  // Mixed toward white in small steps: the hue stays and the first mix that reads is taken, so
  // the colour moves no further than needed.
  const QColor target(Qt::white);
  for (int step = 1; step <= 20; ++step) {
    const double t = step / 20.0;
    const QColor mixed = QColor::fromRgbF(float(wanted.redF() + (target.redF() - wanted.redF()) * t),
                                          float(wanted.greenF() + (target.greenF() - wanted.greenF()) * t),
                                          float(wanted.blueF() + (target.blueF() - wanted.blueF()) * t));
    if (ContrastRatio(mixed, background) >= kReadable) return mixed;
  }
  return target;
}

void SetTextColour(QWidget* widget, const QColor& wanted) {
  QPalette palette = widget->palette();
  const QColor colour = ReadableOn(wanted, palette.color(widget->backgroundRole()));
  for (auto role : {widget->foregroundRole(), QPalette::WindowText, QPalette::Text})
    palette.setColor(role, colour);
  widget->setPalette(palette);
}

}  // namespace quelmix
