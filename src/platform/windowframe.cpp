/*
 * Places top-level windows by their outer frame and asks the window manager for title buttons.
 * systemWindowFrame reads the frame from the X11 _NET_FRAME_EXTENTS property when an X11
 * connection exists, otherwise from Qt's geometry. A FramePlacement is a child of its window and
 * filters the window's events; on X11 it is also retried from one process-wide native filter. Each
 * time, it moves the window until the client corner stands where its Where function puts the
 * framed size. askForTitleButtons sets Qt's flags and, on X11, rewrites the Motif hints on each
 * show.
 */
#include "windowframe.h"

#include "platform.h"
#include "twips.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QList>
#include <QPointer>
#include <QWidget>
#ifdef BOLSARA_X11
#include <xcb/xcb.h>
#endif

namespace {

// Every live FramePlacement, added by its constructor and removed by its destructor.
QList<QPointer<FramePlacement>> &placements()
{
    static QList<QPointer<FramePlacement>> list;
    return list;
}

#ifdef BOLSARA_X11
xcb_connection_t *x11Connection()
{
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t frameExtentsAtom(xcb_connection_t *connection)
{
    static xcb_atom_t atom = XCB_ATOM_NONE;
    if (atom == XCB_ATOM_NONE) {
        static constexpr char name[] = "_NET_FRAME_EXTENTS";
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
        if (reply)
            atom = reply->atom;
        free(reply);
    }
    return atom;
}

// The window manager sets the frame's extents some time after it framed the window, without any event that
// makes Qt look again: every placement checks its window once more when it does.
class FrameExtentsWatch final : public QAbstractNativeEventFilter
{
  public:
    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto *property = static_cast<const xcb_property_notify_event_t *>(message);
        xcb_connection_t *connection = x11Connection();
        // A change to any window's frame extents retries every placement; those already placed or
        // hidden return at once.
        if (!connection || property->atom != frameExtentsAtom(connection))
            return false;
        // The call is queued so that place runs outside the native event dispatch. The pointer is
        // checked again because the placement may be destroyed before the call runs.
        for (const QPointer<FramePlacement> &placement : placements()) {
            if (placement)
                QMetaObject::invokeMethod(
                    placement.data(),
                    [placement] {
                        if (placement)
                            placement->place();
                    },
                    Qt::QueuedConnection);
        }
        return false;
    }
};
#endif

// Elsewhere Qt's frame is known once the window is shown, in its logical pixels.
QMargins qtFrame(const QWidget *window)
{
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    const qreal ratio = window->devicePixelRatioF();
    // Each side is the gap between the outer and inner rectangles times the device pixel ratio: at
    // ratio 1.5 a 20-pixel title bar gives a top of 30.
    return QMargins(qRound((inner.left() - outer.left()) * ratio), qRound((inner.top() - outer.top()) * ratio),
                    qRound((outer.right() - inner.right()) * ratio), qRound((outer.bottom() - inner.bottom()) * ratio));
}

QPoint scaled(const QPointF &point, qreal factor)
{
    return QPoint(qRound(point.x() * factor), qRound(point.y() * factor));
}

// The client area's corner on the screen in device pixels. Qt's logical geometry is rounded at a fractional
// scale; X11 says where the window really is.
QPoint deviceCorner(const QWidget *window)
{
#ifdef BOLSARA_X11
    if (xcb_connection_t *connection = x11Connection()) {
        const xcb_window_t id = xcb_window_t(window->winId());
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        // This translates the client origin to the root window, giving the real device position;
        // if the reply fails, Qt's rounded geometry is scaled instead.
        xcb_translate_coordinates_reply_t *reply = xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, id, screen->root, 0, 0), nullptr);
        if (reply) {
            const QPoint corner(reply->dst_x, reply->dst_y);
            free(reply);
            return corner;
        }
    }
#endif
    return scaled(window->geometry().topLeft(), window->devicePixelRatioF());
}

// Puts the client area's corner at a place in device pixels: through Qt first, which also tells the window
// manager that the place is the client's, then on X11 exactly, where a fractional scale leaves Qt's logical
// pixels a device pixel short.
void moveDeviceCorner(QWidget *window, const QPoint &corner)
{
    const qreal ratio = window->devicePixelRatioF();
    // Qt takes only logical coordinates, so the device corner is divided by the ratio and rounded
    // first; the size is kept.
    window->setGeometry(QRect(scaled(corner, 1 / ratio), window->size()));
#ifdef BOLSARA_X11
    if (xcb_connection_t *connection = x11Connection()) {
        const quint32 values[] = {quint32(corner.x()), quint32(corner.y())};
        // The X11 request then sets the exact device position. It is flushed at once instead of
        // waiting for Qt's next flush.
        xcb_configure_window(connection, xcb_window_t(window->winId()), XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y,
                             values);
        xcb_flush(connection);
    }
#endif
}

} // namespace

std::optional<QMargins> systemWindowFrame(const QWidget *window)
{
    // A null or hidden window has no frame yet: nullopt makes FramePlacement fall back to its
    // guess.
    if (!window || !window->isVisible())
        return std::nullopt;
#ifdef BOLSARA_X11
    if (xcb_connection_t *connection = x11Connection()) {
        const xcb_atom_t atom = frameExtentsAtom(connection);
        if (atom == XCB_ATOM_NONE)
            return std::nullopt;
        const auto id = xcb_window_t(window->winId());
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, id, atom, XCB_ATOM_CARDINAL, 0, 4), nullptr);
        std::optional<QMargins> frame;
        // The property must hold four 32-bit values, 16 bytes, ordered left, right, top, bottom.
        // QMargins takes left, top, right, bottom, hence the reordering. Until the window manager
        // sets the property, the frame stays unknown.
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 16) {
            const auto *extents = static_cast<const quint32 *>(xcb_get_property_value(reply));
            frame = QMargins(int(extents[0]), int(extents[2]), int(extents[1]), int(extents[3]));
        }
        free(reply);
        return frame;
    }
#endif
    return qtFrame(window);
}

FramePlacement::FramePlacement(QWidget *window, Frame frame, Where where)
    : QObject(window), m_window{window}, m_frame{std::move(frame)}, m_where{std::move(where)}
{
#ifdef BOLSARA_X11
    // One native filter serves the whole process. The first placement made while X11 is in use
    // installs it, and nothing removes it.
    static FrameExtentsWatch *watch = nullptr;
    if (!watch && x11Connection()) {
        watch = new FrameExtentsWatch;
        QCoreApplication::instance()->installNativeEventFilter(watch);
    }
#endif
    placements().append(this);
    // As a child of the window this object is destroyed with it, and its destructor unregisters it
    // from the watcher's list.
    window->installEventFilter(this);
}

FramePlacement::~FramePlacement()
{
    placements().removeAll(this);
}

std::optional<QMargins> FramePlacement::frame() const
{
    return m_frame ? m_frame(m_window) : std::nullopt;
}

QPoint outerPosition(const QWidget *window, const std::function<std::optional<QMargins>(const QWidget *)> &frame)
{
    const auto margins = frame ? frame(window) : std::nullopt;
    if (!margins)
        return window->pos();
    // The device client corner minus the frame's left and top is the outer corner in device
    // pixels, converted back to logical ones; with no known frame, Qt's own pos is used.
    return scaled(deviceCorner(window) - QPoint(margins->left(), margins->top()), 1 / window->devicePixelRatioF());
}

QPoint FramePlacement::outerPosition() const
{
    return ::outerPosition(m_window, m_frame);
}

void FramePlacement::place()
{
    // Once placed, the window is never moved again by this object, whatever happens to it later.
    if (m_placed || !m_window->isVisible())
        return;
    const auto margins = frame();
    if (!margins) {
        // Until the frame is known, by the frame Qt assumes: all there is without a window manager.
        if (!m_guessed)
            m_window->move(m_where(m_window->frameGeometry().size()).toPoint());
        // The flag is set even when the move is skipped, so the first guess is the only one and
        // later events just wait for the real frame.
        m_guessed = true;
        return;
    }
    // The window manager's frame is in device pixels, Qt's places in logical ones: the frame is put in
    // device pixels, so that it stands exactly where the logical place says at every scale.
    const qreal ratio = m_window->devicePixelRatioF();
    const QSize deviceSize = QSize(qRound(m_window->width() * ratio), qRound(m_window->height() * ratio));
    const QSize outer = deviceSize.grownBy(*margins);
    // At ratio 1.5 a 400 by 300 window is 600 by 450 device pixels. With a 4-pixel border and a
    // 30-pixel title the outer size is 608 by 484, so Where gets 405.33 by 322.67 logical pixels.
    // Its corner, scaled back and moved by 4 and 30, is where the client corner must stand.
    const QPoint client = scaled(m_where(QSizeF(outer) / ratio), ratio) + QPoint(margins->left(), margins->top());
    // The placement is done only when the client corner already stands there; otherwise the move
    // raises Move events that call place again.
    if (deviceCorner(m_window) == client) {
        m_placed = true;
        return;
    }
    moveDeviceCorner(m_window, client);
}

bool FramePlacement::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && !m_placed &&
        (event->type() == QEvent::Show || event->type() == QEvent::Move || event->type() == QEvent::Resize ||
         event->type() == QEvent::WindowActivate || event->type() == QEvent::UpdateRequest))
        place();
    return false;
}

namespace {

#ifdef BOLSARA_X11
void writeMotifHints(QWidget *window, TitleButtons buttons)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return;
    static constexpr char name[] = "_MOTIF_WM_HINTS";
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    if (!reply)
        return;
    const xcb_atom_t atom = reply->atom;
    free(reply);
    // Bit values of the Motif hints: the first field tells which of the next two the window
    // manager reads.
    constexpr quint32 Functions = 1, Decorations = 2;                        // which fields count
    constexpr quint32 Move = 4, Minimise = 8, Close = 32;                    // functions
    constexpr quint32 Border = 2, Title = 8, Menu = 16, MinimiseButton = 32; // decorations
    quint32 functions = Move;
    // A frameless window asks for no decorations, and the menu and minimise buttons are added only
    // to a decorated title bar.
    quint32 decorations = window->windowFlags() & Qt::FramelessWindowHint ? 0 : Border | Title;
    if (buttons != TitleButtons::None) {
        functions |= Close;
        decorations |= decorations ? Menu : 0;
    }
    if (buttons == TitleButtons::MinimiseAndClose) {
        functions |= Minimise;
        decorations |= decorations ? MinimiseButton : 0;
    }
    // flags, functions, decorations, input mode, status
    const quint32 hints[] = {Functions | Decorations, functions, decorations, 0, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), atom, atom, 32, 5, hints);
    xcb_flush(connection);
}
#endif

class TitleButtonsRequest final : public QObject
{
  public:
    TitleButtonsRequest(QWidget *window, TitleButtons buttons) : QObject(window), m_buttons{buttons}
    {
        window->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
#ifdef BOLSARA_X11
        if (event->type() == QEvent::Show) {
            // Before the window is mapped, and once more after Qt has written its own hints while mapping it.
            auto *window = static_cast<QWidget *>(watched);
            writeMotifHints(window, m_buttons);
            QMetaObject::invokeMethod(
                this, [window, buttons = m_buttons] { writeMotifHints(window, buttons); }, Qt::QueuedConnection);
        }
#else
        Q_UNUSED(watched);
        Q_UNUSED(event);
#endif
        return false;
    }

  private:
    TitleButtons m_buttons;
};

} // namespace

void askForTitleButtons(QWidget *window, TitleButtons buttons)
{
    // All title-button flags are cleared first and only the requested ones added back, so no
    // earlier flag leaves a button behind.
    Qt::WindowFlags flags =
        window->windowFlags() & ~(Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint);
    if (buttons != TitleButtons::None)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (buttons == TitleButtons::MinimiseAndClose)
        flags |= Qt::WindowMinimizeButtonHint;
    // CustomizeWindowHint makes Qt follow the button flags instead of its defaults. Qt hides a
    // shown window whose flags change.
    window->setWindowFlags(flags | Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint);
    new TitleButtonsRequest(window, buttons);
}

void centreFrameOnScreen(QWidget *window, const Platform &platform)
{
    // The screen size is asked for each time a target is computed, and the frame function is the
    // platform's, so a test's Platform decides both.
    new FramePlacement(window, platform.windowFrame, [screen = platform.screenSizeTwips](const QSizeF &outer) {
        return centredOnScreen(outer, screen());
    });
}
