#include "form3.h"

Form3::Form3(CashBookState &, DataStore &, Platform &, QWidget *mainWindow) : QDialog(mainWindow)
{
    setObjectName(QStringLiteral("Form3"));
}
