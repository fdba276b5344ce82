#include "controls/seekbar.h"

#include "controls/shiftstate.h"
#include "controls/twips.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>

SeekBar::SeekBar(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    setMinimum(0);
    setMaximum(0);
    // The value follows a drag only when the handle is let go.
    setTracking(false);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(tr("Position"));
    setAccessibleDescription(tr("Where the movie is, in seconds from its start; moving the "
                                "handle plays from there"));
    connect(this, &QAbstractSlider::valueChanged, this, [this] {
        if (!m_programWrite)
            Q_EMIT change();
    });
}

void SeekBar::writeValue(int seconds)
{
    m_programWrite = true;
    setValue(seconds);
    m_programWrite = false;
}

void SeekBar::writeMaximum(int seconds)
{
    m_programWrite = true;
    setMaximum(seconds);
    m_programWrite = false;
}

int SeekBar::valueAt(const QPoint& pos) const
{
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    const QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    const int span = groove.width() - handle.width();
    const int x = pos.x() - groove.x() - handle.width() / 2;
    return QStyle::sliderValueFromPosition(minimum(), maximum(), x, span, opt.upsideDown);
}

void SeekBar::mousePressEvent(QMouseEvent* event)
{
    // Mouse events name Shift, Ctrl and Alt only.
    const int shift = shiftstate::fromModifiers(event->modifiers()) &
                      (shiftstate::kShift | shiftstate::kCtrl | shiftstate::kAlt);
    const QPoint pos = event->position().toPoint();
    Q_EMIT mouseDown(static_cast<int>(event->button()), shift, twips::fromPixels(pos.x()),
                     twips::fromPixels(pos.y()));

    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    if (event->button() != Qt::LeftButton || handle.contains(pos) || maximum() <= minimum()) {
        QSlider::mousePressEvent(event);
        return;
    }
    // A click on the groove: the handle jumps under the pointer and the press
    // goes on as a drag of the handle, so the value (and change) comes once,
    // when the button is let go.
    setSliderDown(true);
    setSliderPosition(valueAt(pos));
    initStyleOption(&opt);
    const QRect moved =
        style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    QMouseEvent onHandle(event->type(), QPointF(moved.center()), event->scenePosition(),
                         event->globalPosition(), event->button(), event->buttons(),
                         event->modifiers());
    QSlider::mousePressEvent(&onHandle);
}
