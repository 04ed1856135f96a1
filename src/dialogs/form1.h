#pragma once

#include "platform/buttondialog.h"

#include <QList>
#include <functional>

class Settings;
struct Platform;
class QLabel;
class QPushButton;

// The about box, which also sets the company name.
class Form1 final : public ButtonDialog
{
    Q_OBJECT
  public:
    // companyNameStored runs with the name after it was stored in "Cpt".
    Form1(Settings &settings, Platform &platform, std::function<void(const QString &)> companyNameStored,
          QWidget *parent = nullptr);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

  private:
    void setLinkUnderlined(bool underlined);
    void openMakerSite();
    void askCompanyName();

    Settings &m_settings;
    Platform &m_platform;
    std::function<void(const QString &)> m_companyNameStored;

    QWidget *m_client{};           // the layout's client area, inside the drawn frame
    QList<QLabel *> m_label1Group; // Label1(0) to Label1(6): one mouse handling
    QLabel *Label2{};              // the maker's web address
    QLabel *Image1{};              // asks for the company name
    QPushButton *Command1{};
};
