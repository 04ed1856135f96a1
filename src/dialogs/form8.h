#pragma once

#include <QDialog>

class Settings;
struct Platform;

// Password set-up, driven by the keyboard alone.
class Form8 final : public QDialog
{
    Q_OBJECT
public:
    Form8(Settings &settings, Platform &platform, QWidget *parent = nullptr);
};
