#pragma once
#include <QColor>

class QPalette;
class QWidget;

namespace quelmix {

// Fixed text colours (maroon labels, blue game rows, red warnings) were chosen for a light
// window. On a dark desktop theme the same hue is made lighter until it reads; on a light one
// the colour stays exactly as chosen.
double ContrastRatio(const QColor& a, const QColor& b);
bool IsDarkPalette(const QPalette& palette);
// wanted itself on a light background or where it reads at 4.5:1; on a dark one that it does
// not read on, wanted mixed toward white until it does.
QColor ReadableOn(const QColor& wanted, const QColor& background);

// Draws widget's text (its foreground role) in wanted, made readable on its background role.
void SetTextColour(QWidget* widget, const QColor& wanted);

}  // namespace quelmix
