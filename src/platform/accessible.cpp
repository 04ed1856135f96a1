#include "accessible.h"

#include <QLabel>

void nameForScreenReader(QWidget *control, const QString &name, QLabel *caption)
{
    control->setAccessibleName(name);
    if (caption)
        caption->setBuddy(control);
}

void showValue(QLabel *label, const QString &caption, const QString &value)
{
    label->setText(value);
    // A new name is announced as a change of the label.
    label->setAccessibleName(caption + QStringLiteral(": ") + value);
}
