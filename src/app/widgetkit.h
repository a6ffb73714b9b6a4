// Small pieces every window of the program is built from: its icons, its buttons and bars, one
// rule for scaling the design's pixels to the screen, and fonts that shrink to fit.
#pragma once

#include <QIcon>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QWidget;

// The program's icon of that name (":/icons/<name>.png").
QIcon namedIcon(const char* name);
QPushButton* makeButton(QWidget* parent, const char* objectName, const char* icon, int width);
// An item of `menu` with that objectName and icon (none when null); its text comes with the
// window's translation.
QAction* addMenuAction(QMenu* menu, const char* objectName, const char* icon);
// A bar of fixed height at the top or bottom of a page, laid out left to right.
QWidget* makeBar(QWidget* parent, const char* objectName, int height);

// `x` design pixels (drawn at 96 pixels per inch) on the primary screen.
int scaleDimension(int x);

// Shrinks the label's font point by point until its text, as shown, fits `maximumWidth` (never
// below 1 point).
void shrinkFontToFit(QLabel* label, int maximumWidth);

// A tooltip that names files and a folder runs wider than the window as one line. As rich text it
// wraps, and the table gives it room enough not to break every name. A tip that fits stays one
// plain line, not a short line in a wide empty box.
QString wrappingTip(const QString& text);

// A Yes/No confirmation with translated captions over `window`, whose stay-on-top style is lifted
// while it shows, or it would hide the question. True when the answer is Yes.
bool askConfirmation(QWidget* window, const QString& message, const QString& caption,
                     bool noIsDefault = false);
