#pragma once

#include <QDialog>
#include <functional>

class Settings;
struct Platform;

// The about box, which also sets the company name.
class Form1 final : public QDialog
{
    Q_OBJECT
public:
    // companyNameStored runs with the name after it was stored in "Cpt".
    Form1(Settings &settings, Platform &platform, std::function<void(const QString &)> companyNameStored,
          QWidget *parent = nullptr);
};
