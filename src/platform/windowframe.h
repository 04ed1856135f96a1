#pragma once

#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QSizeF>
#include <functional>
#include <optional>

class QWidget;

// The frame the window manager has put around a shown top-level window, in device pixels, as the window system
// reports it at this moment (on X11 the window's _NET_FRAME_EXTENTS); nullopt while it has not said. Qt's own idea of
// the frame is read once and can stay stale when the frame comes later, which left windows 20 pixels off.
std::optional<QMargins> systemWindowFrame(const QWidget *window);

// Where a top-level window's outer frame stands now, by the frame `frame` reports; Qt's own pos() while that
// is not known.
QPoint outerPosition(const QWidget *window, const std::function<std::optional<QMargins>(const QWidget *)> &frame);

// Puts a top-level window's outer frame where `where` says: when it is shown, by the frame Qt assumes, and
// exactly as soon as the window manager's frame is known, until the window stands there.
class FramePlacement final : public QObject
{
  public:
    using Frame = std::function<std::optional<QMargins>(const QWidget *)>;
    // The outer frame's top-left corner for an outer size, in logical pixels.
    using Where = std::function<QPointF(const QSizeF &outer)>;

    FramePlacement(QWidget *window, Frame frame, Where where);
    ~FramePlacement() override;

    // Where the outer frame's corner stands now.
    QPoint outerPosition() const;
    // Checks the frame again: called for every event of the window and when the window system reports a new
    // frame.
    void place();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    std::optional<QMargins> frame() const;

    QWidget *m_window;
    Frame m_frame;
    Where m_where;
    bool m_guessed{false};
    bool m_placed{false};
};

struct Platform;
// Centres the window's outer frame on the screen, exactly once its frame is known.
void centreFrameOnScreen(QWidget *window, const Platform &platform);

// The title-bar buttons a window has in its layout; none of them has a maximise button or a sizing border.
enum class TitleButtons {
    None,
    Close,
    MinimiseAndClose,
};
// Asks the window manager for exactly these buttons whenever the window is shown. Qt alone asks a window
// without buttons for every function, close and maximise included, and a fixed dialog for a sizing border.
void askForTitleButtons(QWidget *window, TitleButtons buttons);
