#include "controls/twips.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace twips {

int toPixels(float value)
{
    // Far beyond any screen; keeps the conversion defined for any float.
    constexpr float kLimit = 1.0e6f;
    const float pixels = value / kPerPixel;
    if (!(pixels > -kLimit))
        return -static_cast<int>(kLimit);
    if (!(pixels < kLimit))
        return static_cast<int>(kLimit);
    return static_cast<int>(std::lround(pixels));
}

float fromPixels(int pixels)
{
    return static_cast<float>(pixels) * kPerPixel;
}

float left(const QWidget* w)
{
    return fromPixels(w->x());
}
float top(const QWidget* w)
{
    return fromPixels(w->y());
}
float width(const QWidget* w)
{
    return fromPixels(w->width());
}
float height(const QWidget* w)
{
    return fromPixels(w->height());
}

void setTop(QWidget* w, float value)
{
    w->move(w->x(), toPixels(value));
}
void setWidth(QWidget* w, float value)
{
    w->resize(toPixels(value), w->height());
}
void setHeight(QWidget* w, float value)
{
    w->resize(w->width(), toPixels(value));
}

void setGeometry(QWidget* w, float l, float t, float wd, float ht)
{
    w->setGeometry(toPixels(l), toPixels(t), toPixels(wd), toPixels(ht));
}

float windowLeft(const QWidget* w)
{
    return fromPixels(w->frameGeometry().x());
}
float windowTop(const QWidget* w)
{
    return fromPixels(w->frameGeometry().y());
}

void moveWindow(QWidget* w, float l, float t)
{
    // QWidget::move on a top-level places the frame's top-left corner.
    w->move(toPixels(l), toPixels(t));
}

float windowWidth(const QWidget* w)
{
    return fromPixels(w->frameGeometry().width());
}
float windowHeight(const QWidget* w)
{
    return fromPixels(w->frameGeometry().height());
}

void setWindowSize(QMainWindow* w, float width, float height)
{
    const QRect frame = w->frameGeometry();
    const QSize outer(toPixels(width), toPixels(height));
    const QSize inner = (outer - (frame.size() - w->size())).expandedTo(QSize(1, 1));
    // A window that grows past the right or bottom edge of the work area
    // moves left or up just enough, never past its left or top edge: where
    // window managers keep a growing window on the screen. Moved first, in a
    // request of its own, it stands there when the window manager sees the
    // new size, which it then grows in place; the size's request at the old
    // corner would have it pull the window onto the screen, then the
    // request put it back.
    const QRect area = w->screen() ? w->screen()->availableGeometry() : QRect();
    QPoint corner = frame.topLeft();
    if (area.isValid() && outer.width() > frame.width() &&
        corner.x() + outer.width() > area.right() + 1)
        corner.setX(qMax(area.left(), area.right() + 1 - outer.width()));
    if (area.isValid() && outer.height() > frame.height() &&
        corner.y() + outer.height() > area.bottom() + 1)
        corner.setY(qMax(area.top(), area.bottom() + 1 - outer.height()));
    if (corner != frame.topLeft())
        w->setGeometry(w->geometry().translated(corner - frame.topLeft()));
    w->setFixedSize(inner);
    // Lay out the menu bar and the central widget now, so that a client size
    // read right after this write is the new one.
    QCoreApplication::sendPostedEvents(w, QEvent::LayoutRequest);
    if (w->layout())
        w->layout()->activate();
}

float clientWidth(const QMainWindow* w)
{
    return w->centralWidget() ? width(w->centralWidget()) : width(w);
}

float clientHeight(const QMainWindow* w)
{
    return w->centralWidget() ? height(w->centralWidget()) : height(w);
}

float clientHeightAtWidth(const QMainWindow* w, float width)
{
    const QWidget* const bar = w->menuWidget();
    if (!bar || bar->isHidden())
        return clientHeight(w);
    const int innerWidth = toPixels(width) - (w->frameGeometry().width() - w->width());
    const int barHeight = bar->heightForWidth(qMax(innerWidth, bar->minimumWidth()));
    return barHeight < 0 ? clientHeight(w)
                         : clientHeight(w) + fromPixels(bar->height() - barHeight);
}

void placeClientArea(QWidget* w, float l, float t, float wd, float ht)
{
    w->setFixedSize(toPixels(wd), toPixels(ht));
    // A top-level's geometry is its client area, frame excluded, before it is
    // shown as well as after (move() would place the frame's corner instead,
    // and before the first showing the frame is not yet known). The window
    // manager adds the frame around it.
    w->setGeometry(toPixels(l), toPixels(t), toPixels(wd), toPixels(ht));
}

} // namespace twips
