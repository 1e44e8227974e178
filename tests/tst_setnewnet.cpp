// The radio network settings dialog on its own: how it is prefilled from
// what the main window holds, the control period it shows as the user
// edits, and the values it hands back.
#include "monitor/setnewnet.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

namespace {

// A period's code is its position here plus one, so "1 min" at index 3 is code 4. Reordering the
// list changes the codes the tests below expect.
const QStringList kPeriods = {"10 sec", "15 sec", "30 sec", "1 min", "5 min", "10 min"};

// Looks a widget up by object name and type together, so the names used below must match those in
// the dialog's form. findChild gives nullptr when either differs.
template <typename T>
T *child(setNewNet &dialog, const char *name)
{
    return dialog.findChild<T *>(QLatin1String(name));
}

} // namespace

class tst_SetNewNet : public QObject
{
    Q_OBJECT
private slots:
    void form();
    void prefill_data();
    void prefill();
    void controlPeriodFollowsEdits();
    void buttons();
};

void tst_SetNewNet::form()
{
    setNewNet dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Установка параметров сети"));
    QCOMPARE(child<QPushButton>(dialog, "pushButton")->text(), QStringLiteral("Установить"));
    QCOMPARE(child<QPushButton>(dialog, "pushButton_2")->text(), QStringLiteral("Отмена"));
    QCOMPARE(child<QSpinBox>(dialog, "Net")->maximum(), 126);
    QCOMPARE(child<QSpinBox>(dialog, "Lit")->maximum(), 4);
    QCOMPARE(child<QSpinBox>(dialog, "NS")->maximum(), 15);
    // The control period stays blank until setValues() supplies the periods.
    QCOMPARE(child<QLabel>(dialog, "label_6")->text(), QString());
}

void tst_SetNewNet::prefill_data()
{
    QTest::addColumn<int>("net");
    QTest::addColumn<int>("lit");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("sessions");
    QTest::addColumn<int>("shownNet");
    QTest::addColumn<int>("shownLit");
    QTest::addColumn<QString>("period");
    QTest::addColumn<int>("shownSessions");
    QTest::addColumn<QString>("controlPeriod");

    // With network and letter both 0 the held code 5 and 3 sessions are ignored in favour of 1, 1,
    // "30 sec" and 5. The control period is the period times sessions plus one: 30 * (5 + 1) = 180
    // sec.
    QTest::newRow("no network yet") << 0 << 0 << 5 << 3 << 1 << 1 << "30 sec" << 5 << "180 sec";
    // Letter 2 is enough to keep the held period and sessions; just the network number is raised
    // from 0 to 1.
    QTest::newRow("network 0, letter 2") << 0 << 2 << 4 << 3 << 1 << 2 << "1 min" << 3 << "4 min";
    QTest::newRow("held values") << 5 << 3 << 6 << 15 << 5 << 3 << "10 min" << 15 << "160 min";
    QTest::newRow("one session") << 7 << 1 << 4 << 1 << 7 << 1 << "1 min" << 1 << "2 min";
    // Code 0 matches no entry and falls to the first, "10 sec", giving 10 * (3 + 1) = 40 sec.
    QTest::newRow("no period code") << 5 << 2 << 0 << 3 << 5 << 2 << "10 sec" << 3 << "40 sec";
    // Network 200 and 20 sessions stop at the spin box maxima, and the control period uses the
    // clamped count: 15 * (15 + 1) = 240 sec.
    QTest::newRow("values clamped") << 200 << 3 << 2 << 20 << 126 << 3 << "15 sec" << 15 << "240 sec";
}

void tst_SetNewNet::prefill()
{
    QFETCH(int, net);
    QFETCH(int, lit);
    QFETCH(int, code);
    QFETCH(int, sessions);

    setNewNet dialog;
    dialog.setValues(net, lit, kPeriods, code, sessions);
    QCOMPARE(child<QComboBox>(dialog, "PS")->count(), 6);
    QTEST(dialog.getNet(), "shownNet");
    QTEST(dialog.getLit(), "shownLit");
    QTEST(child<QComboBox>(dialog, "PS")->currentText(), "period");
    QTEST(dialog.getNS(), "shownSessions");
    QTEST(child<QLabel>(dialog, "label_6")->text(), "controlPeriod");
}

void tst_SetNewNet::controlPeriodFollowsEdits()
{
    setNewNet dialog;
    dialog.setValues(5, 3, kPeriods, 4, 2);
    QCOMPARE(child<QLabel>(dialog, "label_6")->text(), QStringLiteral("3 min"));
    child<QSpinBox>(dialog, "NS")->setValue(9);
    QCOMPARE(child<QLabel>(dialog, "label_6")->text(), QStringLiteral("10 min"));
    // Index 1 is "15 sec" and the 9 sessions stay, so 15 * 10 = 150 sec. The result keeps the unit
    // of the chosen entry and is not turned into minutes.
    child<QComboBox>(dialog, "PS")->setCurrentIndex(1);
    QCOMPARE(child<QLabel>(dialog, "label_6")->text(), QStringLiteral("150 sec"));
    QCOMPARE(dialog.getPS(), 2);
}

void tst_SetNewNet::buttons()
{
    setNewNet dialog;
    dialog.setValues(5, 3, kPeriods, 4, 2);
    dialog.show();
    child<QPushButton>(dialog, "pushButton")->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // 5, 3, "1 min" (code 4), 2 sessions: the bytes 05 03 24.
    QCOMPARE(dialog.getNet(), 5);
    QCOMPARE(dialog.getLit(), 3);
    // Sessions fill the high four bits and the period code the low four: 2 * 16 + 4 = 0x24.
    QCOMPARE(dialog.getNS() * 16 + dialog.getPS(), 0x24);

    // The same dialog is reused after being accepted, so Rejected has to come from the second
    // button.
    dialog.show();
    child<QPushButton>(dialog, "pushButton_2")->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

QTEST_MAIN(tst_SetNewNet)
#include "tst_setnewnet.moc"
