#pragma once

#include <QDialog>

struct CashBookState;
class DataStore;
struct Platform;

// The cash-flow report window.
class Form3 final : public QDialog
{
    Q_OBJECT
public:
    Form3(CashBookState &state, DataStore &data, Platform &platform, QWidget *mainWindow);
};
