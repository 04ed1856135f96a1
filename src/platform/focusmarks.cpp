/*
 * Keeps a window's focus mark visible through an application-wide event filter owned by that
 * window. On the window's showing, or on a key or shortcut check in any widget of that window, the
 * filter sets the keyboard-focus-change attribute and repaints the focused control.
 */
#include "focusmarks.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace {

class FocusMarks final : public QObject
{
  public:
    // The window is the parent, so the filter is deleted with it and leaves the application's
    // filter list.
    explicit FocusMarks(QWidget *window) : QObject(window), m_window{window} {}

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const bool keyboard = event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride;
        if ((keyboard || (event->type() == QEvent::Show && watched == m_window)) && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->window() == m_window)
            markFocus();
        // Returning false lets every event go on as before.
        return false;
    }

  private:
    void markFocus()
    {
        // Once set, the attribute stays, so later keys cost nothing.
        if (m_window->testAttribute(Qt::WA_KeyboardFocusChange))
            return;
        m_window->setAttribute(Qt::WA_KeyboardFocusChange);
        if (QWidget *focus = m_window->focusWidget())
            focus->update();
    }

    QWidget *m_window;
};

} // namespace

void showFocusMarks(QWidget *window)
{
    qApp->installEventFilter(new FocusMarks(window));
}
