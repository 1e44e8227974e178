#ifndef FORM_H
#define FORM_H

#include <QDateTime>
#include <QMap>
#include <QScrollArea>
#include <QVector>

class QCloseEvent;
class QKeyEvent;
class QMouseEvent;

// The signal-level history of one device as a graph: a pop-up window that
// shows one circle per sample, 10 pixels apart, joined by a line, filled
// with a gradient from green (good) through yellow to red (bad). A tooltip
// gives the sample under the pointer and the mean up to it. A click or a
// key closes it.
class Form : public QScrollArea
{
    Q_OBJECT
public:
    static constexpr int PictureHeight = 130;
    static constexpr int PixelsPerSample = 20;
    static constexpr int SampleSpacing = 10;

    // Takes its own copy of the history: later samples do not appear.
    explicit Form(const QMap<QDateTime, int> &history, QWidget *parent = nullptr);

signals:
    void closeGraph();

public slots:
    void showPos(int value);

protected:
    bool event(QEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    friend class GraphPicture;

    // Centre of sample i on the picture.
    QPoint samplePoint(int i) const;
    // The tooltip text of sample k.
    QString sampleText(int k) const;

    QWidget *picture = nullptr;
    QVector<int> levels;
    QVector<QDateTime> times;
    // Running sums of the levels, for the means.
    QVector<qint64> sums;
    int pictureWidth = 0;
};

#endif // FORM_H
