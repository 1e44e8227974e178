// The self-closing error box: what it shows, that it accepts itself after
// its seconds (counted in ticks of its one-second timer, so the test needs
// no clock), that the user may close it first, and that an open box takes
// a new message and gives it its full time.
#include "app/dialog_error.h"

#include "modaldriver.h"
#include "testwaits.h"

#include <QAbstractButton>
#include <QTimer>
#include <QtTest>

namespace {

// Runs the box; should it never close, a guard rejects it, which the
// caller sees as a result other than Accepted.
int runGuarded(Dialog_error &box)
{
    QTimer::singleShot(ConditionWaitMs, &box, [&box] { box.reject(); });
    return box.exec();
}

} // namespace

class tst_DialogError : public QObject
{
    Q_OBJECT
private slots:
    void showsTheMessage();
    void closesAfterItsSeconds_data();
    void closesAfterItsSeconds();
    void userClosesItFirst();
    void newMessageRestartsTheCount();
};

void tst_DialogError::showsTheMessage()
{
    Dialog_error box(3, QStringLiteral("Ошибка параметра"));
    QCOMPARE(box.windowTitle(), QStringLiteral("Ошибка"));
    QCOMPARE(box.text(), QStringLiteral("Ошибка параметра"));
    QCOMPARE(box.icon(), QMessageBox::Warning);
    QCOMPARE(box.objectName(), QStringLiteral("Dialog_error"));
    QCOMPARE(box.ticks(), 0);
    // Texts may carry names from the gateway and the device lists: shown as
    // they are.
    QCOMPARE(box.textFormat(), Qt::PlainText);
}

void tst_DialogError::closesAfterItsSeconds_data()
{
    QTest::addColumn<int>("seconds");
    QTest::newRow("0 s: the first tick") << 0;
    QTest::newRow("1 s: the second tick") << 1;
    QTest::newRow("3 s: the fourth tick") << 3;
}

void tst_DialogError::closesAfterItsSeconds()
{
    QFETCH(int, seconds);
    Dialog_error box(seconds, QStringLiteral("Канал занят"));
    QCOMPARE(runGuarded(box), int(QDialog::Accepted));
    QCOMPARE(box.ticks(), seconds + 1);
    QVERIFY(!box.isVisible());
}

void tst_DialogError::userClosesItFirst()
{
    ModalDriver driver;
    driver.then([](QWidget *w) {
        auto *box = qobject_cast<Dialog_error *>(w);
        if (!box)
            return false;
        box->buttons().value(0)->click();
        return true;
    });
    auto *first = new Dialog_error(3, QStringLiteral("Ошибка CRC"));
    runGuarded(*first);
    QVERIFY(driver.finished());
    QCOMPARE(first->ticks(), 0);
    delete first;

    // A second box runs for more than a tick of the first one's timer: a
    // tick that outlived the deleted box would land now.
    Dialog_error second(0, QStringLiteral("Ошибка адреса"));
    QCOMPARE(runGuarded(second), int(QDialog::Accepted));
}

void tst_DialogError::newMessageRestartsTheCount()
{
    Dialog_error box(1, QStringLiteral("Ошибка CRC"));
    QTimer watch;
    bool taken = false;
    connect(&watch, &QTimer::timeout, &box, [&] {
        if (!taken && box.ticks() == 1) {
            box.takeMessage(QStringLiteral("Ошибка параметра"));
            taken = true;
        }
    });
    watch.start(10);
    QCOMPARE(runGuarded(box), int(QDialog::Accepted));
    QVERIFY(taken);
    QCOMPARE(box.text(), QStringLiteral("Ошибка параметра"));
    // One tick before the new message, two after it.
    QCOMPARE(box.ticks(), 2);
}

QTEST_MAIN(tst_DialogError)
#include "tst_dialog_error.moc"
