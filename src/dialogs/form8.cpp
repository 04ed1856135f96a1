#include "form8.h"

Form8::Form8(Settings &, Platform &, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form8"));
}
