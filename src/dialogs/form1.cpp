#include "form1.h"

Form1::Form1(Settings &, Platform &, std::function<void(const QString &)>, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form1"));
}
