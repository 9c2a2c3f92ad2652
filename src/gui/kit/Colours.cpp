#include "gui/kit/Colours.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace quelmix {

namespace {

constexpr double kReadable = 4.5;
constexpr double kDarkBelow = 0.2;  // relative luminance of a background taken as dark
constexpr const char* kTextProperty = "quelmixTextColour";
constexpr const char* kBaseProperty = "quelmixBaseColour";
constexpr const char* kSelectionProperty = "quelmixSelectionVisible";

double linear(double channel) {
  return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c) {
  return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

bool isDark(const QColor& c) { return luminance(c) < kDarkBelow; }

// Text of lists, edit boxes and editable drop-downs lies on the base colour, other text on the
// window's.
QPalette::ColorRole textBackgroundRole(const QWidget* widget) {
  if (qobject_cast<const QAbstractScrollArea*>(widget) || qobject_cast<const QLineEdit*>(widget)) return QPalette::Base;
  if (const auto* combo = qobject_cast<const QComboBox*>(widget); combo && combo->isEditable()) return QPalette::Base;
  return widget->backgroundRole();
}

// The colours a widget would have from the desktop theme, without the ones set here.
QPalette themePalette(const QWidget* widget) {
  return widget->parentWidget() ? widget->parentWidget()->palette() : QApplication::palette(widget);
}

void apply(QWidget* widget) {
  QPalette palette = widget->palette();
  const QPalette theme = themePalette(widget);
  const QVariant base = widget->property(kBaseProperty);
  if (base.isValid()) {
    const QColor wanted = base.value<QColor>();
    palette.setColor(QPalette::Base, isDarkPalette(theme) ? theme.color(QPalette::Base) : wanted);
  }
  if (widget->property(kSelectionProperty).toBool())
    for (auto role : {QPalette::Highlight, QPalette::HighlightedText})
      palette.setColor(QPalette::Inactive, role, theme.color(QPalette::Active, role));
  const QVariant text = widget->property(kTextProperty);
  if (text.isValid()) {
    const QColor wanted = text.value<QColor>();
    const QColor background = palette.color(textBackgroundRole(widget));
    QColor colour = readableOn(wanted, background);
    // Black is the plain caption colour of a light window: on a dark one the theme's own text.
    const QColor themeText = theme.color(widget->foregroundRole());
    if (wanted == kBlack && isDark(background) && contrastRatio(themeText, background) >= kReadable) colour = themeText;
    for (auto role : {widget->foregroundRole(), QPalette::WindowText, QPalette::Text}) palette.setColor(role, colour);
  }
  // Set only when it changes: setting a palette sends the change event that calls this again.
  if (palette != widget->palette()) widget->setPalette(palette);
}

// Puts the fixed colours of a widget right again when the theme's colours change under it.
class ThemeFollower : public QObject {
public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
      if (auto* widget = qobject_cast<QWidget*>(watched)) apply(widget);
    return false;
  }
};

void follow(QWidget* widget) {
  static ThemeFollower* follower = new ThemeFollower(qApp);
  widget->removeEventFilter(follower);
  widget->installEventFilter(follower);
  apply(widget);
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool isDarkPalette(const QPalette& palette) { return isDark(palette.color(QPalette::Window)); }

QColor readableOn(const QColor& wanted, const QColor& background) {
  if (!isDark(background) || contrastRatio(wanted, background) >= kReadable) return wanted;
  // Mixed toward white in small steps: the hue stays and the first mix that reads is taken, so
  // the colour moves no further than needed.
  const QColor target(Qt::white);
  for (int step = 1; step <= 20; ++step) {
    const double t = step / 20.0;
    const QColor mixed = QColor::fromRgbF(float(wanted.redF() + (target.redF() - wanted.redF()) * t),
                                          float(wanted.greenF() + (target.greenF() - wanted.greenF()) * t),
                                          float(wanted.blueF() + (target.blueF() - wanted.blueF()) * t));
    if (contrastRatio(mixed, background) >= kReadable) return mixed;
  }
  return target;
}

void setTextColour(QWidget* widget, const QColor& wanted) {
  widget->setProperty(kTextProperty, wanted);
  follow(widget);
}

void keepSelectionVisible(QWidget* list) {
  list->setProperty(kSelectionProperty, true);
  follow(list);
}

void setBaseColour(QWidget* widget, const QColor& wanted) {
  widget->setProperty(kBaseProperty, wanted);
  follow(widget);
}

}  // namespace quelmix
