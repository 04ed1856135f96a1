/*
 * Converts the layouts' twips to pixels and back through the primary screen's logical vertical
 * DPI, with 96 DPI when there is no screen or it reports zero or less.
 */
#include "twips.h"

#include <QGuiApplication>
#include <QPointF>
#include <QScreen>
#include <QSizeF>
#include <QWidget>
#include <cmath>

double pixelsPerTwip()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    return (dpi > 0 ? dpi : 96.0) / 1440.0;
}

int twips(double value)
{
    return int(std::lround(value * pixelsPerTwip()));
}

QRect twipsRect(double left, double top, double width, double height)
{
    const int x = twips(left);
    const int y = twips(top);
    // Width and height come from rounding both edges, so neighbouring rectangles meet without
    // gaps: at 15 twips a pixel, left 100 and width 100 give x 7 and width 6, since 13 minus 7 is
    // 6.
    return QRect(x, y, twips(left + width) - x, twips(top + height) - y);
}

double toTwips(int pixels)
{
    return pixels / pixelsPerTwip();
}

QPointF centredOnScreen(const QSizeF &outer, const QSize &screenTwips)
{
    const double perTwip = pixelsPerTwip();
    return QPointF((screenTwips.width() * perTwip - outer.width()) / 2,
                   (screenTwips.height() * perTwip - outer.height()) / 2);
}

void centreOnScreen(QWidget *window, const QSize &screenTwips)
{
    window->move(centredOnScreen(window->frameGeometry().size(), screenTwips).toPoint());
}
