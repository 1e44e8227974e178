// A drag in the device tree of the configuration page as a user makes it:
// the mouse pressed on a row, moved with Shift held and released on
// another row, through the platform's own drag loop, with the hand-over
// question answered as a user would. The tree keeps every row whatever the
// drag was and whatever the answer: the tree shows the network, and a drop
// only asks for a change of it.
//
// Runs on the "minimal" platform, not "offscreen": the offscreen platform's
// drag ends at once without a drop, so no drag there ever reaches the view
// that would take rows out of the model.
#include "devices/sensorsbind.h"
#include "monitor/devicetree.h"

#include "modaldriver.h"
#include "monitorrig.h"
#include "testwaits.h"

#include <QMessageBox>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

namespace {

QModelIndex addRow(TreeModel &model, const QModelIndex &parent, const QString &name, int channel, int deviceClass)
{
    const int row = model.rowCount(parent);
    model.insertRows(row, 1, parent);
    const QModelIndex index = model.index(row, 0, parent);
    model.setData(index, name);
    model.setData(index.siblingAtColumn(TreeModel::ChannelColumn), channel);
    model.setData(index.siblingAtColumn(TreeModel::ClassColumn), deviceClass);
    return index;
}

// The tree as indented lines "name channel".
void dump(const QAbstractItemModel &model, const QModelIndex &parent, int depth, QStringList *lines)
{
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex index = model.index(r, 0, parent);
        *lines << QString(depth * 2, QLatin1Char(' ')) + index.data().toString() + QLatin1Char(' ')
                      + index.siblingAtColumn(TreeModel::ChannelColumn).data().toString();
        dump(model, index, depth + 1, lines);
    }
}

QStringList dump(const QAbstractItemModel &model)
{
    QStringList lines;
    dump(model, QModelIndex(), 0, &lines);
    return lines;
}

void moveMouse(QWidget *viewport, const QPoint &pos, Qt::KeyboardModifiers modifiers)
{
    QMouseEvent move(QEvent::MouseMove, pos, viewport->mapToGlobal(pos), Qt::NoButton, Qt::LeftButton, modifiers);
    QApplication::sendEvent(viewport, &move);
}

void releaseMouse(QWidget *viewport, const QPoint &pos, Qt::KeyboardModifiers modifiers)
{
    QMouseEvent release(QEvent::MouseButtonRelease, pos, viewport->mapToGlobal(pos), Qt::LeftButton, Qt::NoButton,
                        modifiers);
    QApplication::sendEvent(viewport, &release);
}

} // namespace

class tst_TreeDrag : public QObject
{
    Q_OBJECT
private slots:
    void dragKeepsTheTree_data();
    void dragKeepsTheTree();
};

void tst_TreeDrag::dragKeepsTheTree_data()
{
    QTest::addColumn<QString>("dragged");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("modifiers"); // held while moving and releasing
    QTest::addColumn<QString>("question");

    const int shift = int(Qt::ShiftModifier);
    QTest::newRow("Shift: detector onto a coordinator, declined")
        << "Извещатель 7" << "Координатор 3" << shift << "Передать устройство?";
    QTest::newRow("Shift: detector onto the gateway, declined")
        << "Извещатель 5" << "Велтум 0" << shift << "Забрать устройство?";
    // A coordinator is handed over without a question: until the tree is
    // built anew it keeps its devices.
    QTest::newRow("Shift: coordinator with its device onto another") << "Координатор 3" << "Координатор 4" << shift
                                                                     << "";
    QTest::newRow("no key: detector onto a coordinator, declined")
        << "Извещатель 7" << "Координатор 3" << int(Qt::NoModifier) << "Передать устройство?";
}

void tst_TreeDrag::dragKeepsTheTree()
{
    QFETCH(QString, dragged);
    QFETCH(QString, target);
    QFETCH(int, modifiers);
    QFETCH(QString, question);

    MonitorRig rig;
    DragDropModel *model = rig.monitor->treeModel();
    const QModelIndex top = addRow(*model, QModelIndex(), QStringLiteral("Велтум"), 0, 0);
    const QModelIndex coordinator3 = addRow(*model, top, QStringLiteral("Координатор"), 3, 0);
    addRow(*model, coordinator3, QStringLiteral("Извещатель"), 5, 1);
    addRow(*model, top, QStringLiteral("Координатор"), 4, 0);
    addRow(*model, top, QStringLiteral("Извещатель"), 7, 1);
    const QStringList before = dump(*model);

    auto *tree = rig.page->findChild<QTreeView *>(QStringLiteral("treeView"));
    auto *tabs = rig.page->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    QWidget *tab = tree;
    while (tab->parentWidget() && !qobject_cast<QStackedWidget *>(tab->parentWidget()))
        tab = tab->parentWidget();
    tabs->setCurrentWidget(tab);
    rig.pageParent.resize(1000, 700);
    rig.page->resize(1000, 700);
    rig.pageParent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.pageParent));
    QVERIFY(tree->isVisible());
    tree->expandAll();

    auto find = [model](const QString &text) {
        const QModelIndexList found = model->match(model->index(0, 0), Qt::DisplayRole, text.section(QLatin1Char(' '), 0, 0), -1,
                                                   Qt::MatchExactly | Qt::MatchRecursive);
        for (const QModelIndex &index : found) {
            if (index.siblingAtColumn(TreeModel::ChannelColumn).data().toString() == text.section(QLatin1Char(' '), 1))
                return index;
        }
        return QModelIndex();
    };
    const QModelIndex from = find(dragged);
    const QModelIndex onto = find(target);
    QVERIFY(from.isValid() && onto.isValid());
    QWidget *viewport = tree->viewport();
    const QPoint start = tree->visualRect(from).center();
    const QPoint end = tree->visualRect(onto).center();
    QVERIFY(!start.isNull() && !end.isNull());

    ModalDriver driver;
    QString asked;
    if (!question.isEmpty())
        driver.answerBox(&asked, QMessageBox::No);
    const auto keys = Qt::KeyboardModifiers(modifiers);
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, start);
    moveMouse(viewport, start + QPoint(0, 2), keys);
    // The drag loop runs inside the next move: its moves and its release
    // come from there.
    QTimer::singleShot(0, viewport, [viewport, end, keys] {
        moveMouse(viewport, end + QPoint(0, 1), keys);
        moveMouse(viewport, end, keys);
        releaseMouse(viewport, end, keys);
    });
    moveMouse(viewport, start + QPoint(0, 4 * QApplication::startDragDistance()), keys);

    if (question.isEmpty()) {
        // The hand-over of the coordinator has started.
        QTRY_VERIFY_WITH_TIMEOUT(rig.page->isHandOverShown(), ConditionWaitMs);
        QCOMPARE(rig.monitor->queuedSettings().size(), 1);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(driver.finished(), ConditionWaitMs);
        QCOMPARE(asked, QStringLiteral("Передача устройства|") + question);
        QVERIFY(rig.monitor->queuedSettings().isEmpty());
        QVERIFY(tree->isVisible());
    }
    // Whatever the view's drag ended in, once every queued call has run.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(dump(*model), before);
}

QTEST_MAIN(tst_TreeDrag)
#include "tst_treedrag.moc"
