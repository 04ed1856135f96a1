/*
 * Helpers that turn packed colour numbers into Qt colours, build fonts, and create labels and
 * buttons configured in one call.
 */
#include "look.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

QColor vbColor(quint32 value, const QPalette &palette)
{
    // The high bit marks a system colour, and the low byte picks a palette role; an index not
    // listed here falls back to the window text colour.
    if (value & 0x80000000u) {
        switch (value & 0xFFu) {
        case 0x08:
            return palette.color(QPalette::WindowText);
        case 0x0F:
            return palette.color(QPalette::Button);
        case 0x10:
            return palette.color(QPalette::Dark);
        case 0x12:
            return palette.color(QPalette::ButtonText);
        case 0x14:
            return palette.color(QPalette::Light);
        default:
            return palette.color(QPalette::WindowText);
        }
    }
    // Otherwise the low byte is red, the next is green and the third is blue: 0x0099CC99 gives red
    // 0x99, green 0xCC, blue 0x99.
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

QFont layoutFont(const QString &face, double points, bool bold)
{
    QFont font(face);
    font.setPointSizeF(points);
    font.setBold(bold);
    // When that face is missing, these hints steer Qt's substitute toward a monospaced font.
    if (face.compare(QLatin1String("Fixedsys"), Qt::CaseInsensitive) == 0) {
        font.setStyleHint(QFont::TypeWriter);
        font.setFixedPitch(true);
    }
    return font;
}

namespace {

// A system colour comes from the application's palette: the widget's own may already hold a colour given
// earlier (a red date would otherwise stay red as "button text").
QColor systemOrPlainColor(const QWidget *widget, quint32 value)
{
    return vbColor(value, QApplication::palette(widget));
}

} // namespace

void setForeColor(QWidget *widget, quint32 value)
{
    QPalette palette = widget->palette();
    const QColor color = systemOrPlainColor(widget, value);
    // The colour goes to three roles, so labels, buttons and text boxes all show it.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

void setBackColor(QWidget *widget, quint32 value)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, systemOrPlainColor(widget, value));
    widget->setPalette(palette);
    // A palette's window colour is painted only when the widget fills its own background.
    widget->setAutoFillBackground(true);
}

QLabel *makeLabel(QWidget *parent, const char *name, const QString &text, const QRect &geometry,
                  Qt::Alignment alignment)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    // Plain text shows any markup-like characters as typed.
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(geometry);
    label->setAlignment(alignment);
    // A label stays transparent over its parent until setBackColor turns filling on.
    label->setAutoFillBackground(false);
    return label;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &text, const QRect &geometry)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    // In a dialog Qt makes such a button the default by itself, which Enter would then press.
    button->setAutoDefault(false);
    return button;
}
