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
        if (!connection || property->atom != frameExtentsAtom(connection))
            return false;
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

// Elsewhere Qt's frame is known once the window is shown.
QMargins qtFrame(const QWidget *window)
{
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                    outer.bottom() - inner.bottom());
}

} // namespace

std::optional<QMargins> systemWindowFrame(const QWidget *window)
{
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
    static FrameExtentsWatch *watch = nullptr;
    if (!watch && x11Connection()) {
        watch = new FrameExtentsWatch;
        QCoreApplication::instance()->installNativeEventFilter(watch);
    }
#endif
    placements().append(this);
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
    return window->geometry().topLeft() - QPoint(margins->left(), margins->top());
}

QPoint FramePlacement::outerPosition() const
{
    return ::outerPosition(m_window, m_frame);
}

void FramePlacement::place()
{
    if (m_placed || !m_window->isVisible())
        return;
    const auto margins = frame();
    if (!margins) {
        // Until the frame is known, by the frame Qt assumes: all there is without a window manager.
        if (!m_guessed)
            m_window->move(m_where(m_window->frameGeometry().size()));
        m_guessed = true;
        return;
    }
    const QSize outer = m_window->size().grownBy(*margins);
    const QPoint client = m_where(outer) + QPoint(margins->left(), margins->top());
    if (m_window->geometry().topLeft() == client) {
        m_placed = true;
        return;
    }
    m_window->setGeometry(QRect(client, m_window->size()));
}

bool FramePlacement::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && !m_placed &&
        (event->type() == QEvent::Show || event->type() == QEvent::Move || event->type() == QEvent::Resize ||
         event->type() == QEvent::WindowActivate || event->type() == QEvent::UpdateRequest))
        place();
    return false;
}

void centreFrameOnScreen(QWidget *window, const Platform &platform)
{
    new FramePlacement(window, platform.windowFrame, [screen = platform.screenSizeTwips](const QSize &outer) {
        return centredOnScreen(outer, screen());
    });
}
