#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QWidget;
class QLabel;
class QPushButton;

// &H00BBGGRR& colours; &H800000nn& system colours become the matching palette colour.
QColor vbColor(quint32 value, const QPalette &palette = QPalette());

// A face and size in points; "Fixedsys" gets the fixed-pitch hint so the substitution finds a mono face.
QFont layoutFont(const QString &face, double points, bool bold = false);

void setForeColor(QWidget *widget, quint32 value);
void setBackColor(QWidget *widget, quint32 value); // also makes the widget opaque

// A label as the layouts describe one: plain text, transparent unless a back colour is given later.
QLabel *makeLabel(QWidget *parent, const char *name, const QString &text, const QRect &geometry,
                  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop);

// A push button that is nobody's default: Enter presses it only where its window says so.
QPushButton *makeButton(QWidget *parent, const char *name, const QString &text, const QRect &geometry);
