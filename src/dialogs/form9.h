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
    // Empties the box into a buffer long enough for any password, so that typing never reallocates it and
    // leaves a shorter copy behind in freed memory.
    void emptyBox();

    Settings &m_settings;
    Platform &m_platform;
    std::function<void()> m_openMainWindow;
    QLineEdit *Text1{};
};
