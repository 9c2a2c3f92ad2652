#include "app/GuiColours.h"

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

double Linear(double channel) {
  return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& c) {
  return 0.2126 * Linear(c.redF()) + 0.7152 * Linear(c.greenF()) + 0.0722 * Linear(c.blueF());
}

bool IsDark(const QColor& c) { return Luminance(c) < kDarkBelow; }

// Text of lists, edit boxes and editable drop-downs lies on the base colour, other text on the
// window's.
QPalette::ColorRole TextBackgroundRole(const QWidget* widget) {
  if (qobject_cast<const QAbstractScrollArea*>(widget) || qobject_cast<const QLineEdit*>(widget)) return QPalette::Base;
  if (const auto* combo = qobject_cast<const QComboBox*>(widget); combo && combo->isEditable()) return QPalette::Base;
  return widget->backgroundRole();
}

// The colours a widget would have from the desktop theme, without the ones set here.
QPalette ThemePalette(const QWidget* widget) {
  return widget->parentWidget() ? widget->parentWidget()->palette() : QApplication::palette(widget);
}

void Apply(QWidget* widget) {
  QPalette palette = widget->palette();
  const QPalette theme = ThemePalette(widget);
  const QVariant base = widget->property(kBaseProperty);
  if (base.isValid()) {
    const QColor wanted = base.value<QColor>();
    palette.setColor(QPalette::Base, IsDarkPalette(theme) ? theme.color(QPalette::Base) : wanted);
  }
  if (widget->property(kSelectionProperty).toBool())
    for (auto role : {QPalette::Highlight, QPalette::HighlightedText})
      palette.setColor(QPalette::Inactive, role, theme.color(QPalette::Active, role));
  const QVariant text = widget->property(kTextProperty);
  if (text.isValid()) {
    const QColor wanted = text.value<QColor>();
    const QColor background = palette.color(TextBackgroundRole(widget));
    QColor colour = ReadableOn(wanted, background);
    // Black is the plain caption colour of a light window: on a dark one the theme's own text.
    const QColor themeText = theme.color(widget->foregroundRole());
    if (wanted == kBlack && IsDark(background) && ContrastRatio(themeText, background) >= kReadable)
      colour = themeText;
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
      if (auto* widget = qobject_cast<QWidget*>(watched)) Apply(widget);
    return false;
  }
};

void Follow(QWidget* widget) {
  static ThemeFollower* follower = new ThemeFollower(qApp);
  widget->removeEventFilter(follower);
  widget->installEventFilter(follower);
  Apply(widget);
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool IsDarkPalette(const QPalette& palette) { return IsDark(palette.color(QPalette::Window)); }

QColor ReadableOn(const QColor& wanted, const QColor& background) {
  if (!IsDark(background) || ContrastRatio(wanted, background) >= kReadable) return wanted;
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
  widget->setProperty(kTextProperty, wanted);
  Follow(widget);
}

void KeepSelectionVisible(QWidget* list) {
  list->setProperty(kSelectionProperty, true);
  Follow(list);
}

void SetBaseColour(QWidget* widget, const QColor& wanted) {
  widget->setProperty(kBaseProperty, wanted);
  Follow(widget);
}

}  // namespace quelmix
