#include "form27.h"

Form27::Form27(DataStore &, std::function<void()>, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form27"));
}
