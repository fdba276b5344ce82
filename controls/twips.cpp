#include "controls/twips.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QMainWindow>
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

namespace {

// The size of the window without its frame (menu bar included), in pixels.
void resizeInner(QMainWindow* w, int innerWidth, int innerHeight)
{
    innerWidth = qMax(1, innerWidth);
    innerHeight = qMax(1, innerHeight);
    w->setFixedSize(innerWidth, innerHeight);
    // Lay out the menu bar and the central widget now, so that a client size
    // read right after this write is the new one.
    QCoreApplication::sendPostedEvents(w, QEvent::LayoutRequest);
    if (w->layout())
        w->layout()->activate();
}

} // namespace

void setWindowWidth(QMainWindow* w, float value)
{
    const int frameExtra = w->frameGeometry().width() - w->width();
    resizeInner(w, toPixels(value) - frameExtra, w->height());
}

void setWindowHeight(QMainWindow* w, float value)
{
    const int frameExtra = w->frameGeometry().height() - w->height();
    resizeInner(w, w->width(), toPixels(value) - frameExtra);
}

float clientWidth(const QMainWindow* w)
{
    return w->centralWidget() ? width(w->centralWidget()) : width(w);
}

float clientHeight(const QMainWindow* w)
{
    return w->centralWidget() ? height(w->centralWidget()) : height(w);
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
