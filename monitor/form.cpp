#include "monitor/form.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygon>
#include <QScrollBar>
#include <QToolTip>

// The picture inside the scroll area. It paints only what is exposed, from
// the window's samples: however long the history, no picture of its whole
// width is ever held.
class GraphPicture : public QWidget
{
public:
    GraphPicture(const Form *form, QWidget *parent)
        : QWidget(parent)
        , form(form)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *e) override
    {
        QPainter painter(this);
        const QRect area = e->rect();
        painter.fillRect(area, Qt::white);
        const int n = int(form->levels.size());
        if (n == 0)
            return;
        // The samples whose circle reaches into the area, and one more on
        // each side for the line that comes in from outside.
        const int spacing = Form::SampleSpacing;
        const int reach = spacing / 2 + 1;
        const int first = qBound(0, (area.left() - reach) / spacing - 1, n - 1);
        const int last = qBound(0, (area.right() + reach) / spacing + 1, n - 1);

        QLinearGradient gradient(0, 0, 0, 150);
        gradient.setColorAt(0, Qt::green);
        gradient.setColorAt(0.3, Qt::yellow);
        gradient.setColorAt(0.5, Qt::red);
        painter.setBrush(gradient);
        QPolygon line;
        line.reserve(last - first + 1);
        for (int i = first; i <= last; ++i) {
            const QPoint centre = form->samplePoint(i);
            painter.drawEllipse(QRect(centre.x() - 5, centre.y() - 5, 10, 10));
            line << centre;
        }
        painter.drawPolyline(line);
    }

private:
    const Form *form;
};

Form::Form(const QMap<QDateTime, int> &history, QWidget *parent)
    : QScrollArea(parent)
{
    levels.reserve(history.size());
    times.reserve(history.size());
    sums.reserve(history.size());
    qint64 sum = 0;
    for (auto it = history.cbegin(); it != history.cend(); ++it) {
        times.append(it.key());
        levels.append(it.value());
        sum += it.value();
        sums.append(sum);
    }
    pictureWidth = int(qMin<qint64>(qint64(PixelsPerSample) * levels.size(), QWIDGETSIZE_MAX));

    picture = new GraphPicture(this, nullptr);
    picture->setFixedSize(pictureWidth, PictureHeight);
    setWidget(picture);

    setWindowFlags(Qt::Popup);
    connect(horizontalScrollBar(), &QScrollBar::sliderMoved, this, &Form::showPos);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    picture->setMouseTracking(true);

    // As high as the picture with its scroll bar; as wide as the picture
    // up to a few hundred samples' worth.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const int frame = 2 * frameWidth();
    resize(qBound(100, pictureWidth, 600) + frame,
           PictureHeight + horizontalScrollBar()->sizeHint().height() + frame);
}

QPoint Form::samplePoint(int i) const
{
    // 10 pixels a sample; levels of 50 and below fall off the foot, of 180
    // and above off the top.
    return QPoint(SampleSpacing * i, PictureHeight - levels.at(i) + 50);
}

QString Form::sampleText(int k) const
{
    // "cреднее" starts with a Latin c: the text stands as the program has
    // always shown it.
    return QString::number(levels.at(k)) + QStringLiteral("  |  ")
           + times.at(k).toString(QStringLiteral("dd.MM.yy | hh:mm:ss")) + QStringLiteral(" | \n")
           + tr("cреднее по каналу: ") + QString::number(sums.at(k) / (k + 1));
}

bool Form::event(QEvent *e)
{
    // The scroll area hands on only its viewport's mouse events. Those that
    // come to the window itself (a pop-up gets the pointer also outside
    // itself) are taken the same way, in the viewport's coordinates.
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseMove) {
        auto *mouse = static_cast<QMouseEvent *>(e);
        QMouseEvent mapped(mouse->type(), mouse->position() - QPointF(viewport()->pos()), mouse->scenePosition(),
                           mouse->globalPosition(), mouse->button(), mouse->buttons(), mouse->modifiers());
        if (e->type() == QEvent::MouseButtonPress)
            mousePressEvent(&mapped);
        else
            mouseMoveEvent(&mapped);
        return true;
    }
    return QScrollArea::event(e);
}

void Form::mousePressEvent(QMouseEvent *)
{
    close();
}

void Form::mouseMoveEvent(QMouseEvent *e)
{
    // The pointer's place on the picture, wherever the picture is scrolled
    // to (by the slider, its arrows or the wheel).
    const int x = picture->mapFrom(viewport(), e->position().toPoint()).x();
    const int n = int(levels.size());
    // Left of the first point, or at the last point and beyond: no sample.
    if (x < 0 || x / SampleSpacing >= n - 1)
        return;
    const int k = (x + SampleSpacing / 2) / SampleSpacing;
    QToolTip::showText(mapToGlobal(QPoint(0, 0)), sampleText(k), this);
}

void Form::keyPressEvent(QKeyEvent *)
{
    close();
}

void Form::closeEvent(QCloseEvent *e)
{
    // However the pop-up closes (a press, a key, or Qt closing it), the
    // monitor hears of it and may open the next one.
    QScrollArea::closeEvent(e);
    emit closeGraph();
}

void Form::showPos(int value)
{
    QToolTip::showText(mapToGlobal(QPoint(0, 0)), QString::number(value), this);
}
