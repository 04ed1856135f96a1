#pragma once

#include "data/passwordsetup.h"

#include "platform/buttondialog.h"

#include <QString>

class Settings;
struct Platform;
class QLabel;

// Password set-up, driven by the keyboard alone: a view over PasswordSetup that stores the hash.
class Form8 final : public ButtonDialog
{
    Q_OBJECT
  public:
    Form8(Settings &settings, Platform &platform, QWidget *parent = nullptr);

  protected:
    bool event(QEvent *event) override;
    // A letter composed with a dead key comes from the system's input method, as the prompt gets it.
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

  private:
    void keyDown(int key, const QString &text);
    void savePassword();

    Settings &m_settings;
    Platform &m_platform;

    PasswordSetup m_setup;

    QLabel *Label2{}; // prompt line
    QLabel *Label3{}; // mask
    QLabel *Label5{}; // message line
};
