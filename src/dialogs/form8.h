#pragma once

#include <QDialog>
#include <QString>

class Settings;
struct Platform;
class QLabel;

// Password set-up, driven by the keyboard alone.
class Form8 final : public QDialog
{
    Q_OBJECT
  public:
    static constexpr int MaxLength = 15;

    Form8(Settings &settings, Platform &platform, QWidget *parent = nullptr);

  protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

  private:
    void keyDown(int key);
    // True when the dialog ended.
    bool enterPressed();
    void clearTyped();
    void savePassword();

    Settings &m_settings;
    Platform &m_platform;

    QString m_storedPassword; // the stored form, as read at load
    QString m_typedText;
    QString m_firstEntry;
    int m_setupState{1}; // 1 type the new password, 2 type it again, 3 type the current one
    int m_typedLength{0};

    QLabel *Label2{}; // prompt line
    QLabel *Label3{}; // mask
    QLabel *Label5{}; // message line
};
