#pragma once

#include <QDialog>
#include <functional>

class DataStore;

// Bank and cash transfer.
class Form27 final : public QDialog
{
    Q_OBJECT
public:
    Form27(DataStore &data, std::function<void()> carreGaCarteiRa, QWidget *parent = nullptr);
};
