#pragma once

#include <QRect>

// The layouts are in twips (1440 per inch); pixels follow the screen's logical DPI, 15 twips a pixel
// at 96 DPI, so that fonts in points keep fitting their controls.
double pixelsPerTwip();
int twips(double value);
QRect twipsRect(double left, double top, double width, double height);
double toTwips(int pixels);

class QWidget;
class QSize;
class QPoint;
class QSizeF;
class QPointF;
// The top-left corner, in pixels, that centres an outer size in pixels on a screen of the given size in twips.
QPointF centredOnScreen(const QSizeF &outer, const QSize &screenTwips);
// Centres a window on a screen of the given size in twips, by its outer size as Qt knows it now.
void centreOnScreen(QWidget *window, const QSize &screenTwips);
