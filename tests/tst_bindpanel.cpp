// The bind panel of the configuration page: its form, the five bytes a
// press hands to the binding dialog (channel, type, defaults flag, period
// byte), the control-period label (its text, and a size that holds every
// text it can show), the default period, the class tab in
// front, a press put off while the monitor is busy, a press refused on the
// common table, and the bind of a saved row. Panels are built in a
// temporary working folder, off screen; those that bind have a monitor
// whose frames are echoed and relayed as the main window does (MonitorRig),
// and the modal dialogs are acted on with ModalDriver.
#include "devices/deviceclass.h"
#include "devices/dialog_binding.h"
#include "devices/sensors.h"
#include "devices/sensorsbind.h"

#include "hexbytes.h"
#include "modaldriver.h"
#include "monitorrig.h"
#include "programenvironment.h"
#include "testwaits.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>

#include <memory>

namespace {

// A page without a monitor over a type list of the test's own.
struct PanelFixture {
    // Declared before the window so that it is destroyed after it: members go in reverse order,
    // and the page must be gone first.
    ProgramEnvironment env;
    std::unique_ptr<QWidget> window;
    SensorsBind *page = nullptr;
    sensors *panel = nullptr;

    explicit PanelFixture(const NetDefaults &defaults = NetDefaults{})
    {
        QFile file(env.filePath(QStringLiteral("codEP.txt")));
        if (file.open(QIODevice::WriteOnly))
            file.write(QStringLiteral("Любой\nИзвещатель объёмный;x1821\nОповещатель;x2101\n").toUtf8());
        // Flushes the list to disk; the page built next could otherwise find it short or empty.
        file.close();
        window = std::make_unique<QWidget>();
        // The null argument is the monitor, so this fixture serves only tests that send nothing.
        // The window is the page's parent and deletes it.
        page = new SensorsBind(nullptr, window.get(), MonitorRig::periodTexts(), defaults);
        panel = page->bindPanel();
    }

    template<typename T>
    T *child(const char *name) const
    {
        return panel->findChild<T *>(QLatin1String(name));
    }
    // The text must be a whole item, code included. For a text not in the list findText gives -1,
    // which clears the choice.
    void selectType(const QString &text) const
    {
        auto *box = child<QComboBox>("comboBox_TypeDev");
        box->setCurrentIndex(box->findText(text));
    }
};

} // namespace

// Each slot builds its own panel, so none depends on widgets left by another. What they do share
// is the global currentDeviceClass, which the slots with a MonitorRig set before they press.
class tst_BindPanel : public QObject
{
    Q_OBJECT
private slots:
    void form_data();
    void form();
    void frame();
    void payload_data();
    void payload();
    void controlPeriod_data();
    void controlPeriod();
    void defaultPeriodControls();
    void deviceTreeTab();
    void pressWhileTheMonitorIsBusyIsPutOff();
    void pressOnTheCommonTableIsRefused();
    void savedRowBindsItsChannels_data();
    void savedRowBindsItsChannels();
};

void tst_BindPanel::form_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("toolTip");

    QTest::newRow("type") << "comboBox_TypeDev" << "" << "Тип связываемого\nустройства";
    QTest::newRow("bind") << "pushButton_Bind" << "Связывание" << "";
    QTest::newRow("channel") << "spinBox_Addres" << "" << "Адрес канала\n0й адрес - автоматический\nвыбор канала";
    QTest::newRow("any channel") << "checkBox" << "Любой" << "Автоматический выбор канала";
    QTest::newRow("period") << "comboBox_Tcontr" << "" << "Период связи";
    QTest::newRow("sessions") << "spinBox_Ncontr" << "" << "Количество периодов связи\nв одном периоде контроля";
    QTest::newRow("control period") << "label_ContrPeriod" << "" << "Период контроля";
    QTest::newRow("defaults") << "checkBox_Default" << "Уст.\nпо умолч." << "";
}

void tst_BindPanel::form()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, toolTip);

    PanelFixture f;
    QWidget *widget = f.panel->findChild<QWidget *>(name);
    QVERIFY(widget);
    QCOMPARE(widget->toolTip(), toolTip);
    // The cast covers the push button and both check boxes; for the other controls it gives null,
    // and the empty text in their rows is not compared.
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        QCOMPARE(button->text(), text);
}

// Checks the panel as built, before any click. Later slots rely on both check boxes starting
// ticked, since their first click() is meant to untick.
void tst_BindPanel::frame()
{
    PanelFixture f;
    QCOMPARE(f.panel->objectName(), QStringLiteral("sensors"));
    QCOMPARE(f.panel->frameShape(), QFrame::StyledPanel);
    QCOMPARE(f.panel->frameShadow(), QFrame::Raised);
    QCOMPARE(f.panel->midLineWidth(), 32);
    QCOMPARE(f.panel->maximumHeight(), 30);
    QVERIFY(f.child<QPushButton>("pushButton_Bind")->autoFillBackground());

    auto *channel = f.child<QSpinBox>("spinBox_Addres");
    QCOMPARE(channel->minimum(), 0);
    QCOMPARE(channel->maximum(), 80);
    QCOMPARE(channel->value(), 0);
    auto *sessions = f.child<QSpinBox>("spinBox_Ncontr");
    QCOMPARE(sessions->minimum(), 1);
    // Fifteen is the most the period byte can carry: the sessions take its high four bits.
    QCOMPARE(sessions->maximum(), 15);
    QVERIFY(f.child<QCheckBox>("checkBox")->isChecked());
    QVERIFY(f.child<QCheckBox>("checkBox_Default")->isChecked());
    auto *periods = f.child<QComboBox>("comboBox_Tcontr");
    QStringList shown;
    for (int i = 0; i < periods->count(); ++i)
        shown << periods->itemText(i);
    QCOMPARE(shown, MonitorRig::periodTexts());
    // The type choice of the class in front.
    auto *types = f.child<QComboBox>("comboBox_TypeDev");
    // "Любой" and the one type of the class in front; the actuator type in the file is left out.
    QCOMPARE(types->count(), 2);
    QCOMPARE(types->itemText(1), QStringLiteral("Извещатель объёмный;x1821"));
}

// The expected bytes are channel, two type bytes, defaults flag and period byte. The type bytes
// are the code in the list: x1821 gives 18 21. The period byte has the sessions in its high half
// and the period index plus one in its low half, so 15 sessions at index 5 give F6.
void tst_BindPanel::payload_data()
{
    QTest::addColumn<int>("channelGiven");
    QTest::addColumn<bool>("clickAnyChannel");
    QTest::addColumn<bool>("clickDefaults");
    QTest::addColumn<int>("periodIndex");
    QTest::addColumn<int>("sessions");
    QTest::addColumn<QByteArray>("expected");

    // The start-up defaults: 5 sessions of "15 sec".
    QTest::newRow("any channel, defaults") << 0 << false << false << 5 << 9 << hex("00 18 21 01 52");
    QTest::newRow("channel of the panel") << 0 << true << false << 5 << 9 << hex("01 18 21 01 52");
    // A channel given by the caller is sent even though the any-channel box is still ticked.
    QTest::newRow("channel given") << 7 << false << false << 5 << 9 << hex("07 18 21 01 52");
    QTest::newRow("own period") << 0 << false << true << 5 << 15 << hex("00 18 21 00 F6");
    QTest::newRow("own period, 1 x 10 sec") << 0 << false << true << 0 << 1 << hex("00 18 21 00 11");
}

void tst_BindPanel::payload()
{
    QFETCH(int, channelGiven);
    QFETCH(bool, clickAnyChannel);
    QFETCH(bool, clickDefaults);
    QFETCH(int, periodIndex);
    QFETCH(int, sessions);
    QFETCH(QByteArray, expected);

    // The last two fields are the sessions and the period counted from one: 5 and 2 make 52, "15
    // sec" being the second text.
    PanelFixture f(NetDefaults{0, 0, 5, 2});
    f.selectType(QStringLiteral("Извещатель объёмный;x1821"));
    auto *channel = f.child<QSpinBox>("spinBox_Addres");
    if (clickAnyChannel) {
        f.child<QCheckBox>("checkBox")->click();
        QVERIFY(channel->isEnabled());
        QCOMPARE(channel->value(), 1);
    }
    if (clickDefaults) {
        f.child<QCheckBox>("checkBox_Default")->click();
        QVERIFY(f.child<QComboBox>("comboBox_Tcontr")->isEnabled());
    }
    // What the period controls show counts only without the defaults.
    f.child<QComboBox>("comboBox_Tcontr")->setCurrentIndex(periodIndex);
    // Code can set a disabled control, so in the rows with defaults the boxes hold 9 sessions at
    // index 5, which would pack to 96; the payload must still end in 52.
    f.child<QSpinBox>("spinBox_Ncontr")->setValue(sessions);

    QCOMPARE(f.panel->bindPayload(channelGiven).toHex(' '), expected.toHex(' '));
}

// The control period is the period times the sessions plus one: 30 sec with 15 sessions is 30 x 16
// = 480 sec. The unit of the period text is kept, so this does not become 8 min.
void tst_BindPanel::controlPeriod_data()
{
    QTest::addColumn<int>("periodIndex");
    QTest::addColumn<int>("sessions");
    QTest::addColumn<QString>("shown");

    QTest::newRow("10 sec, one session") << 0 << 1 << "20 sec";
    QTest::newRow("5 min, three sessions") << 4 << 3 << "20 min";
    QTest::newRow("10 min, fifteen sessions") << 5 << 15 << "160 min";
    QTest::newRow("30 sec, fifteen sessions") << 2 << 15 << "480 sec";
}

void tst_BindPanel::controlPeriod()
{
    QFETCH(int, periodIndex);
    QFETCH(int, sessions);
    QFETCH(QString, shown);

    PanelFixture f;
    // Only a shown window has been laid out, and the label size read below is meant to be its real
    // one.
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    auto *label = f.child<QLabel>("label_ContrPeriod");
    const QSize before = label->size();
    f.child<QCheckBox>("checkBox_Default")->click();
    f.child<QComboBox>("comboBox_Tcontr")->setCurrentIndex(periodIndex);
    f.child<QSpinBox>("spinBox_Ncontr")->setValue(sessions);
    QCOMPARE(label->text(), shown);
    // Laid out again, the label keeps its size, and that size holds the
    // whole text.
    f.panel->layout()->activate();
    QCOMPARE(label->size(), before);
    QVERIFY2(label->width() >= label->sizeHint().width(),
             qPrintable(QStringLiteral("%1 < %2").arg(label->width()).arg(label->sizeHint().width())));
}

// Takes the controls through ticked, unticked, ticked again and new defaults. The fields 3 and 4
// mean three sessions of the fourth text, "1 min", so the label shows (3 + 1) x 1 = 4 min.
void tst_BindPanel::defaultPeriodControls()
{
    PanelFixture f(NetDefaults{0, 0, 3, 4});
    auto *period = f.child<QComboBox>("comboBox_Tcontr");
    auto *sessions = f.child<QSpinBox>("spinBox_Ncontr");
    auto *defaults = f.child<QCheckBox>("checkBox_Default");
    QVERIFY(!period->isEnabled());
    QVERIFY(!sessions->isEnabled());
    QCOMPARE(period->currentText(), QStringLiteral("1 min"));
    QCOMPARE(sessions->value(), 3);
    QCOMPARE(f.child<QLabel>("label_ContrPeriod")->text(), QStringLiteral("4 min"));

    defaults->click();
    QVERIFY(period->isEnabled());
    period->setCurrentIndex(0);
    sessions->setValue(9);
    // Ticked again, the controls show the defaults once more.
    defaults->click();
    QCOMPARE(period->currentText(), QStringLiteral("1 min"));
    QCOMPARE(sessions->value(), 3);

    // The main window's new defaults are shown when it says so.
    f.page->setDefaults(NetDefaults{0, 0, 7, 6});
    // Has to follow setDefaults(): the slot is given no values, so it can show only what the page
    // already holds.
    f.panel->slot_time_changed();
    QCOMPARE(period->currentText(), QStringLiteral("10 min"));
    QCOMPARE(sessions->value(), 7);
    QCOMPARE(int(quint8(f.panel->bindPayload(0).at(4))), 0x76);
}

void tst_BindPanel::deviceTreeTab()
{
    PanelFixture f;
    // Made after the page, so signals sent while it was built do not count; the two expected ones
    // belong to the tab changes below.
    QSignalSpy hide(f.panel, &sensors::signalHideBtn);
    auto *tabs = f.page->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    tabs->setCurrentIndex(ConfigTab::DeviceTree);
    // The window is never shown here, so isVisible() would be false on either tab; isHidden()
    // tells the panel's own state.
    QVERIFY(f.panel->isHidden());
    QVERIFY(!f.child<QPushButton>("pushButton_Bind")->isEnabled());
    tabs->setCurrentIndex(DeviceClass::Actuator);
    QVERIFY(!f.panel->isHidden());
    QVERIFY(f.child<QPushButton>("pushButton_Bind")->isEnabled());
    QCOMPARE(hide.count(), 2);
    QCOMPARE(hide.at(0).at(0).toBool(), true);
    QCOMPARE(hide.at(1).at(0).toBool(), false);
    QCOMPARE(f.child<QComboBox>("comboBox_TypeDev")->itemText(1), QStringLiteral("Оповещатель;x2101"));
}

void tst_BindPanel::pressWhileTheMonitorIsBusyIsPutOff()
{
    MonitorRig rig;
    currentDeviceClass = DeviceClass::Sensor;
    sensors *panel = rig.page->bindPanel();
    QSignalSpy repeat(panel, &sensors::signal_repeatBind);
    // The request in flight is a state query, not the poll.
    rig.inFlight(0x01, QByteArray(1, '\x05'));
    QVERIFY(!rig.monitor->lastRequestWasPoll());

    // The channel must come back in the repeat signal, or the press made later would bind another
    // one.
    panel->on_pushButton_Bind_clicked(9);
    QCOMPARE(repeat.count(), 1);
    QCOMPARE(repeat.at(0).at(0).toInt(), 9);
    QVERIFY(!panel->bindDialog());
    QVERIFY(!QApplication::activeModalWidget());
    // Nothing was sent for the bind.
    QCOMPARE(rig.link.sent.size(), 1);
}

void tst_BindPanel::pressOnTheCommonTableIsRefused()
{
    MonitorRig rig;
    currentDeviceClass = ConfigTab::Common;
    const bool polling = rig.monitor->isPolling();
    QString shown;
    ModalDriver driver;
    // Set up before the press, because the message box holds its caller until it is closed. For a
    // widget of another kind the step answers false and closes nothing.
    driver.then([&shown](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box)
            return false;
        shown = box->text();
        box->button(QMessageBox::Ok)->click();
        return true;
    });
    // Posted, so that the press runs inside the wait below and the box's event loop within that.
    // With the page as context the call is dropped if the page is gone.
    QTimer::singleShot(0, rig.page.get(), [&rig] { rig.page->bindPanel()->on_pushButton_Bind_clicked(3); });
    QTRY_VERIFY_WITH_TIMEOUT(driver.finished(), ConditionWaitMs);
    QCOMPARE(shown, QStringLiteral("Выберите вкладку класса привязываемого устройства"));
    QVERIFY(rig.link.sent.isEmpty());
    QCOMPARE(rig.monitor->isPolling(), polling);
    // The global outlives this slot, so it is taken off the common table, where a press is
    // refused.
    currentDeviceClass = DeviceClass::Sensor;
}

// In the start frame the byte after C1 06 01 00 counts the bytes up to the last two: 06 covers 03
// 03 12 03 04 05, which is the command, first channel, class, type and two further channels. The
// row's address, period index and sessions are not in it.
void tst_BindPanel::savedRowBindsItsChannels_data()
{
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<QByteArray>("startBinding");

    // First channel, address, class, type, period index, sessions, further channels.
    QTest::newRow("two further channels") << hex("03 07 12 03 01 05 04 05")
                                          << hex("C1 06 01 00 06 03 03 12 03 04 05 89 33");
    // Two more channels in the row raise the count by one only, from 06 to 07: channel 07 is left
    // out.
    QTest::newRow("four further channels, three are sent") << hex("03 07 12 03 01 05 04 05 06 07")
                                                           << hex("C1 06 01 00 07 03 03 12 03 04 05 06 73 FD");
    // The row ends after the address, so class and type go out as 00 00.
    QTest::newRow("short row") << hex("03 07") << hex("C1 06 01 00 04 03 03 00 00 8C 44");
}

void tst_BindPanel::savedRowBindsItsChannels()
{
    QFETCH(QByteArray, row);
    QFETCH(QByteArray, startBinding);

    MonitorRig rig;
    rig.monitor->answerTimeoutMs = 200;
    // The main window's relay while the bind runs.
    QObject::connect(&rig.link, &FakeLink::signal_RecivePacket, rig.page.get(), &SensorsBind::signal_RecivePacket);
    currentDeviceClass = DeviceClass::Sensor;

    QByteArray sent;
    ModalDriver driver;
    driver.then([&rig, &sent](QWidget *w) {
        // Keeps the dialog open until the start frame has gone out; sent.first() needs an entry to
        // read.
        if (!qobject_cast<Dialog_binding *>(w) || rig.link.sent.isEmpty())
            return false;
        sent = rig.link.sent.first();
        w->findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
        return true;
    });
    // Returns only once the dialog has closed, so the driver's step can be checked at once without
    // a wait. The channel 3 is also the row's first channel.
    rig.page->bindPanel()->on_pushButton_Bind_clicked(3, row);
    QVERIFY(driver.finished());
    QCOMPARE(sent.toHex(' '), startBinding.toHex(' '));
    // Closed by the operator: the stop command follows, and polling resumes.
    QCOMPARE(rig.link.sent.at(1).toHex(' '), hex("C1 06 01 00 01 04 F7 73").toHex(' '));
    QVERIFY(rig.monitor->isPolling());
    QVERIFY(!rig.page->bindPanel()->bindDialog());
}

QTEST_MAIN(tst_BindPanel)
#include "tst_bindpanel.moc"
