#include "twips.h"

#include <QGuiApplication>
#include <QScreen>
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
    return QRect(x, y, twips(left + width) - x, twips(top + height) - y);
}

double toTwips(int pixels)
{
    return pixels / pixelsPerTwip();
}

QPoint centredOnScreen(const QSize &outer, const QSize &screenTwips)
{
    return QPoint(twips((screenTwips.width() - toTwips(outer.width())) / 2),
                  twips((screenTwips.height() - toTwips(outer.height())) / 2));
}

void centreOnScreen(QWidget *window, const QSize &screenTwips)
{
    window->move(centredOnScreen(window->frameGeometry().size(), screenTwips));
}
