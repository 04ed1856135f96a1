#pragma once

#include "platform/buttondialog.h"

#include <functional>

class Settings;
struct Platform;
class QLineEdit;

// The access password prompt, the program's first window.
class Form9 final : public ButtonDialog
{
    Q_OBJECT
  public:
    // openMainWindow loads and shows the main window; it runs before the prompt closes.
    Form9(Settings &settings, Platform &platform, std::function<void()> openMainWindow, QWidget *parent = nullptr);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void ok();

    Settings &m_settings;
    Platform &m_platform;
    std::function<void()> m_openMainWindow;
    QLineEdit *Text1{};
};
