#pragma once
#include <QColor>
#include <QPalette>

class QWidget;

namespace quelmix {

// The window's fixed colours, chosen for a light window: maroon labels, blue game rows and pane
// captions, red warnings and the message pane's caption, plain black captions, white text boxes.
// On a light desktop theme they are drawn exactly as chosen. On a dark one a text colour that
// would not read is made lighter in the same hue, a black caption takes the theme's own text
// colour and a white box the theme's own base colour. Every fixed colour of the window goes
// through the helpers below, which follow a change of desktop theme while the program runs.
inline const QColor kMaroon(0x80, 0x00, 0x00);  // 0x000080 in the 0x00BBGGRR layout
inline const QColor kRed(0xFF, 0x00, 0x00);     // 0x0000FF
inline const QColor kBlue(0x00, 0x00, 0xFF);    // 0xFF0000
inline const QColor kBlack(0x00, 0x00, 0x00);
inline const QColor kWhite(0xFF, 0xFF, 0xFF);

// WCAG contrast ratio of two colours, 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);
bool isDarkPalette(const QPalette& palette);
// wanted itself on a light background or where it reads at 4.5:1; on a dark one that it does
// not read on, wanted mixed toward white until it does.
QColor readableOn(const QColor& wanted, const QColor& background);

// Draws widget's text in wanted, made readable on the background it is drawn on (the base of a
// list or an edit box, the window elsewhere).
void setTextColour(QWidget* widget, const QColor& wanted);
// Gives an edit box or a list the background wanted in a light palette; in a dark one it keeps
// the palette's own.
void setBaseColour(QWidget* widget, const QColor& wanted);

// Draws a list's selection in the theme's active colours also while the list has no focus.
void keepSelectionVisible(QWidget* list);

}  // namespace quelmix
