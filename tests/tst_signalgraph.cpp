// The signal-level graph: the pop-up's picture of a history (its size, the
// circles in their gradient colours, the line, nothing past the last
// sample), the tooltip under the pointer and while the slider is dragged,
// and a history of 10,000 samples scrolled to its end. Then the monitor's
// side: a click on a level cell of a known device opens one pop-up at a
// time beside the clicked row, a key or a click closes it, and rows without
// a history (no level yet, no address, an address above 32) open nothing.
// Pictures are read back as images; the monitor is driven without a line,
// its level answers played in by hand.
#include "devices/configcolumns.h"
#include "devices/my_table.h"
#include "devices/tablecells.h"
#include "monitor/form.h"

#include "configrows.h"
#include "hexbytes.h"
#include "monitorrig.h"
#include "testwaits.h"

#include <QImage>
#include <QWindow>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolTip>
#include <QtTest>

namespace {

const QDateTime kStart(QDate(2024, 2, 1), QTime(10, 0, 1));

QMap<QDateTime, int> historyOf(const QList<int> &levels)
{
    QMap<QDateTime, int> history;
    for (int i = 0; i < levels.size(); ++i)
        history.insert(kStart.addSecs(i), levels.at(i));
    return history;
}

// The colours a user tells apart on the picture.
QString colourName(QRgb pixel)
{
    const int r = qRed(pixel);
    const int g = qGreen(pixel);
    const int b = qBlue(pixel);
    if (r > 240 && g > 240 && b > 240)
        return QStringLiteral("white");
    if (r < 80 && g < 80 && b < 80)
        return QStringLiteral("dark");
    if (b < 60 && g > 200 && r < 150)
        return QStringLiteral("green");
    if (b < 60 && g > 200 && r > 200)
        return QStringLiteral("yellow");
    if (b < 60 && g < 60 && r > 200)
        return QStringLiteral("red");
    return QString::asprintf("rgb(%d,%d,%d)", r, g, b);
}

QImage pictureOf(Form &form)
{
    return form.widget()->grab().toImage();
}

// The pointer at a point of the viewport, as Qt hands it on: to the widget
// under it, or, outside the viewport, to the pop-up itself, which has the
// pointer wherever it is.
void movePointer(Form &form, const QPoint &atViewport)
{
    QWidget *viewport = form.viewport();
    QWidget *target = &form;
    QPoint local = atViewport + viewport->pos();
    if (viewport->rect().contains(atViewport)) {
        QWidget *under = viewport->childAt(atViewport);
        target = under ? under : viewport;
        local = target->mapFrom(viewport, atViewport);
    }
    QMouseEvent move(QEvent::MouseMove, QPointF(local), QPointF(target->mapToGlobal(local)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
}

QString tooltipText()
{
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

} // namespace

class tst_SignalGraph : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void pictureOfAHistory_data();
    void pictureOfAHistory();
    void lineJoinsTheSamples();
    void tooltipAtThePointer_data();
    void tooltipAtThePointer();
    void draggingTheSliderShowsItsPosition();
    void longHistoryScrolledToItsEnd();

    void clickOpensOneGraphAtATime();
    void pressClosesTheGraph();
    void rowsWithoutHistoryOpenNothing_data();
    void rowsWithoutHistoryOpenNothing();

private:
    // A detector on channel 6 with the network address, known to the
    // monitor, and the levels its answers brought.
    void knownDevice(MonitorRig &rig, int address, const QList<int> &levels);
    void levelAnswer(MonitorRig &rig, int level);
    QModelIndex levelCell(MonitorRig &rig) const { return rig.monitor->stateModel(1)->index(5, 7); }
    void click(MonitorRig &rig, const QModelIndex &index);
};

void tst_SignalGraph::init()
{
    QToolTip::hideText();
    QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), ConditionWaitMs);
}

void tst_SignalGraph::cleanup()
{
    if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
}

void tst_SignalGraph::pictureOfAHistory_data()
{
    QTest::addColumn<QList<int>>("levels");
    QTest::addColumn<QPoint>("probe");
    QTest::addColumn<QString>("colour");

    // Circles 10 pixels apart at y = 180 - level; the probes lie inside a
    // circle, off the line.
    const QList<int> three{170, 135, 60};
    QTest::newRow("first, a good level") << three << QPoint(0, 7) << "green";
    QTest::newRow("second, middling") << three << QPoint(7, 45) << "yellow";
    QTest::newRow("third, a bad level") << three << QPoint(23, 120) << "red";
    QTest::newRow("right of the last sample") << three << QPoint(40, 60) << "white";
    QTest::newRow("below the circles") << three << QPoint(10, 80) << "white";
    QTest::newRow("level 180 at the top edge") << QList<int>{180, 180, 180} << QPoint(10, 2) << "green";
    QTest::newRow("level 50 at the foot") << QList<int>{50, 50, 50} << QPoint(10, 127) << "red";
    QTest::newRow("one sample") << QList<int>{135} << QPoint(3, 45) << "yellow";
}

void tst_SignalGraph::pictureOfAHistory()
{
    QFETCH(QList<int>, levels);
    QFETCH(QPoint, probe);
    QFETCH(QString, colour);

    Form form(historyOf(levels));
    QCOMPARE(form.widget()->size(), QSize(20 * int(levels.size()), 130));
    const QImage image = pictureOf(form);
    QCOMPARE(colourName(image.pixel(probe)), colour);
}

void tst_SignalGraph::lineJoinsTheSamples()
{
    Form form(historyOf({170, 135, 60}));
    const QImage image = pictureOf(form);
    // Halfway between (0, 10) and (10, 45), and between (10, 45) and (20, 120).
    auto darkNear = [&image](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy) {
            if (colourName(image.pixel(x, y + dy)) == QLatin1String("dark"))
                return true;
        }
        return false;
    };
    QVERIFY(darkNear(5, 27));
    QVERIFY(darkNear(15, 82));
    // Nothing is drawn right of the last circle.
    for (int x = 26; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y)
            QCOMPARE(colourName(image.pixel(x, y)), QStringLiteral("white"));
    }
}

void tst_SignalGraph::tooltipAtThePointer_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<QString>("tooltip");

    // Levels 170, 135, 60, a second apart from 10:00:01; the sample is the
    // nearest one, the mean the integer mean up to it.
    QTest::newRow("x 4: sample 0") << 4 << "170  |  01.02.24 | 10:00:01 | \ncреднее по каналу: 170";
    QTest::newRow("x 14: sample 1") << 14 << "135  |  01.02.24 | 10:00:02 | \ncреднее по каналу: 152";
    QTest::newRow("x 16: sample 2") << 16 << "60  |  01.02.24 | 10:00:03 | \ncреднее по каналу: 121";
    QTest::newRow("x 20: on the last point") << 20 << "";
    QTest::newRow("x 45: right of the last point") << 45 << "";
    QTest::newRow("left of the first point") << -3 << "";
    QTest::newRow("far right, outside the window") << 5000 << "";
}

void tst_SignalGraph::tooltipAtThePointer()
{
    QFETCH(int, x);
    QFETCH(QString, tooltip);

    Form form(historyOf({170, 135, 60}));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    movePointer(form, QPoint(x, 40));
    QCOMPARE(tooltipText(), tooltip);
}

void tst_SignalGraph::draggingTheSliderShowsItsPosition()
{
    QList<int> levels;
    for (int i = 0; i < 200; ++i)
        levels.append(120 + i % 40);
    Form form(historyOf(levels));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QScrollBar *bar = form.horizontalScrollBar();
    QVERIFY(bar->maximum() > 300);
    bar->setSliderDown(true);
    bar->setSliderPosition(300);
    QCOMPARE(tooltipText(), QStringLiteral("300"));
    bar->setSliderDown(false);

    // The pointer is read against the scrolled picture: x 14 is 314 on it,
    // the nearest sample 31.
    QToolTip::hideText();
    QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), ConditionWaitMs);
    movePointer(form, QPoint(14, 40));
    QVERIFY2(tooltipText().startsWith(QString::number(levels.at(31)) + QStringLiteral("  |  01.02.24 | 10:00:32 | ")),
             qPrintable(tooltipText()));
}

void tst_SignalGraph::longHistoryScrolledToItsEnd()
{
    // 10,000 samples, 150 and 60 in turn: the last (index 9999) is 60, at
    // x 99990, y 120; the mean of them all is 105.
    QList<int> levels;
    for (int i = 0; i < 10000; ++i)
        levels.append(i % 2 == 0 ? 150 : 60);
    Form form(historyOf(levels));
    QCOMPARE(form.widget()->size(), QSize(200000, 130));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QScrollBar *bar = form.horizontalScrollBar();
    bar->setSliderDown(true);
    bar->setSliderPosition(99990 - 100);
    bar->setSliderDown(false);
    QCOMPARE(bar->value(), 99890);

    const QImage shown = form.viewport()->grab().toImage();
    QCOMPARE(colourName(shown.pixel(103, 120)), QStringLiteral("red"));
    QCOMPARE(colourName(shown.pixel(120, 120)), QStringLiteral("white"));

    QToolTip::hideText();
    QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), ConditionWaitMs);
    movePointer(form, QPoint(96, 40));
    QCOMPARE(tooltipText(), QStringLiteral("60  |  01.02.24 | 12:46:40 | \ncреднее по каналу: 105"));
}

void tst_SignalGraph::knownDevice(MonitorRig &rig, int address, const QList<int> &levels)
{
    for (int c = 0; c < 10; ++c)
        TableCells::setBackground(rig.monitor->stateModel(1), 5, c, QColor(Qt::white));
    if (address > 0)
        ConfigRow::bound(rig.page->tableModel(1), 5, address, 1);
    for (int level : levels)
        levelAnswer(rig, level);
}

void tst_SignalGraph::levelAnswer(MonitorRig &rig, int level)
{
    rig.inFlight(0x0F, hex("06"));
    rig.link.answer(EmulatedGateway::answer(0, QByteArray(1, char(level))));
}

void tst_SignalGraph::click(MonitorRig &rig, const QModelIndex &index)
{
    My_table *view = rig.monitor->stateView(1);
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
    QCOMPARE(view->clickedIndex, QModelIndex(index));
}

void tst_SignalGraph::clickOpensOneGraphAtATime()
{
    MonitorRig rig;
    knownDevice(rig, 3, {150, 140, 130});
    rig.monitor->resize(1200, 800);
    rig.monitor->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.monitor.get()));
    rig.monitor->windowX = 100;
    rig.monitor->windowY = 50;

    const QModelIndex cell = levelCell(rig);
    click(rig, cell);
    Form *graph = rig.monitor->findChild<Form *>();
    QVERIFY(graph);
    QVERIFY(graph->isVisible());
    QVERIFY(graph->windowFlags().testFlag(Qt::Popup));
    QCOMPARE(graph->widget()->width(), 3 * 20);
    // Right of the tables, level with the clicked row.
    My_table *view = rig.monitor->stateView(1);
    const int rowTop = view->viewport()->mapToGlobal(QPoint(0, view->visualRect(cell).top())).y();
    // The window's outer corner: a platform may put a frame around it.
    QTRY_COMPARE_WITH_TIMEOUT(graph->windowHandle()->framePosition(), QPoint(560, rowTop), ConditionWaitMs);

    // A second ask while it is open opens nothing more.
    emit view->drawGraph(cell);
    QCOMPARE(rig.monitor->findChildren<Form *>().size(), 1);

    QTest::keyClick(graph, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(rig.monitor->findChildren<Form *>().isEmpty(), ConditionWaitMs);

    // The next one shows the history as it is now.
    levelAnswer(rig, 120);
    click(rig, cell);
    graph = rig.monitor->findChild<Form *>();
    QVERIFY(graph);
    QCOMPARE(graph->widget()->width(), 4 * 20);
}

void tst_SignalGraph::pressClosesTheGraph()
{
    MonitorRig rig;
    knownDevice(rig, 3, {150, 140});
    rig.monitor->resize(1200, 800);
    rig.monitor->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.monitor.get()));
    click(rig, levelCell(rig));
    QPointer<Form> graph = rig.monitor->findChild<Form *>();
    QVERIFY(graph);
    QTest::mouseClick(graph->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTRY_VERIFY_WITH_TIMEOUT(!graph, ConditionWaitMs);
    // Closed, it lets the next one open.
    click(rig, levelCell(rig));
    QVERIFY(rig.monitor->findChild<Form *>());
}

void tst_SignalGraph::rowsWithoutHistoryOpenNothing_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<QList<int>>("levels");
    QTest::addColumn<bool>("knownRow");
    QTest::addColumn<int>("column");

    QTest::newRow("no level yet") << 3 << QList<int>{} << true << 7;
    QTest::newRow("only level 0") << 3 << QList<int>{0, 0} << true << 7;
    QTest::newRow("no network address") << 0 << QList<int>{150, 151} << true << 7;
    QTest::newRow("address 33") << 33 << QList<int>{150, 140, 130, 120, 170} << true << 7;
    QTest::newRow("address 124") << 124 << QList<int>{150, 140, 130, 120, 170} << true << 7;
    QTest::newRow("free row") << 3 << QList<int>{150} << false << 7;
    QTest::newRow("another column") << 3 << QList<int>{150} << true << 1;
}

void tst_SignalGraph::rowsWithoutHistoryOpenNothing()
{
    QFETCH(int, address);
    QFETCH(QList<int>, levels);
    QFETCH(bool, knownRow);
    QFETCH(int, column);

    MonitorRig rig;
    knownDevice(rig, address, levels);
    if (!knownRow)
        Monitor::clearRow(5, 10, rig.monitor->stateModel(1));
    // Levels of any address are shown, also where no history is kept.
    if (knownRow && !levels.isEmpty()) {
        QCOMPARE(TableCells::value(rig.monitor->stateModel(1), 5, 7).toInt(), levels.last());
        QCOMPARE(TableCells::value(rig.page->tableModel(1), 5, ConfigColumns::Signal).toInt(), levels.last());
    }
    // Without a history, big changes of level raise no event.
    QVERIFY(!rig.textLog().contains(QStringLiteral("Разница")));

    rig.monitor->resize(1200, 800);
    rig.monitor->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.monitor.get()));
    click(rig, rig.monitor->stateModel(1)->index(5, column));
    QVERIFY(!rig.monitor->findChild<Form *>());
}

QTEST_MAIN(tst_SignalGraph)
#include "tst_signalgraph.moc"
