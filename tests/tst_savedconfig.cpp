// Saved configurations as the installer meets them: devices bound through
// the reply handlers (fed the answers a gateway sends) are saved to
// "a.conf" in the working folder, byte for byte as the record layout has
// them; the file is loaded back into the tables as yellow rows with the
// saved texts; damaged files are told of and load what is whole; a save
// that cannot be written leaves the old file; and a loaded row is bound
// again over the line, through the emulated gateway, on its own channels.
// Message boxes are answered with ModalDriver and their texts kept.
#include "app/mainwindow.h"
#include "devices/configcolumns.h"
#include "devices/dialog_binding.h"
#include "devices/my_table.h"
#include "devices/rowbytes.h"
#include "devices/sensors.h"
#include "devices/tablecells.h"
#include "link/frameview.h"
#include "monitor/commandset.h"

#include "answerframe.h"
#include "emulatedgateway.h"
#include "filecontent.h"
#include "gatewaysession.h"
#include "hexbytes.h"
#include "modaldriver.h"
#include "monitorrig.h"
#include "radionetwork.h"
#include "storagefaults.h"
#include "testwaits.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTabWidget>
#include <QtTest>

namespace Cfg = ConfigColumns;

namespace {

const char typeList[] = "Любой\n"
                        "Извещатель ИК;x1105\n"
                        "Извещатель ИК новый;x1185\n"
                        "Оповещатель звуковой;x2105\n"
                        "Оповещатель светозвуковой;x2185\n"
                        "Брелок;x3105\n"
                        "Брелок новый;x3185\n"
                        "Датчик температуры;x4105\n"
                        "Датчик влажности;x4185\n"
                        "Оповещатель речевой;x2811\n";

void writeFile(const QString &name, const QByteArray &content)
{
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

// Text and colour of every cell of a table, to see what a load changed.
QStringList cells(const QStandardItemModel *model, int row)
{
    QStringList out;
    for (int c = 0; c < model->columnCount(); ++c)
        out << TableCells::text(model, row, c) + QLatin1Char('/') + TableCells::background(model, row, c).name();
    return out;
}

bool rowIsFree(const QStandardItemModel *model, int row)
{
    for (int c = 0; c < model->columnCount(); ++c) {
        if (!TableCells::text(model, row, c).isEmpty()
            || !TableCells::hasBackground(model, row, c, QColor(Qt::gray)))
            return false;
    }
    return true;
}

bool rowIsYellow(const QStandardItemModel *model, int row)
{
    for (int c = 0; c < model->columnCount(); ++c) {
        if (!TableCells::hasBackground(model, row, c, QColor(Qt::yellow)))
            return false;
    }
    return true;
}

using Rows = QList<QPair<int, int>>; // (class, row)

} // namespace

class tst_SavedConfig : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void recordOfABoundRow_data();
    void recordOfABoundRow();
    void emptyConfigurationWritesAnEmptyFile();
    void roundTrip_data();
    void roundTrip();
    void rowWithoutAKnownPeriodIsLeftOut();
    void damagedFiles_data();
    void damagedFiles();
    void missingFileIsNotCreated();
    void failedSaveKeepsTheOldFile_data();
    void failedSaveKeepsTheOldFile();
    void bindOnlyFromASavedRow_data();
    void bindOnlyFromASavedRow();
    void savedRowIsBoundAgainOverTheLine();

private:
    // A device answer for the channel, then, for classes other than 3, its
    // configuration with the period byte, as the monitor's reads bring them.
    void bindRow(int deviceClass, int channel, int address, int classByte, int typeByte, int periodByte);
    // Runs the slot and returns the boxes it showed, as "title|text"; their
    // informative texts, where they have one, go to details.
    QStringList run(void (SensorsBind::*slot)());
    QStandardItemModel *table(int k) { return rig->page->tableModel(k); }

    std::unique_ptr<MonitorRig> rig;
    QStringList details;
};

void tst_SavedConfig::init()
{
    rig = std::make_unique<MonitorRig>([](ProgramEnvironment &) { writeFile(QStringLiteral("codEP.txt"), typeList); });
}

void tst_SavedConfig::cleanup()
{
    rig.reset();
}

void tst_SavedConfig::bindRow(int k, int channel, int address, int classByte, int typeByte, int periodByte)
{
    const QByteArray answer =
        answerFrame(Status::Done, bytes({address, 0x34, 0x12, channel, classByte, typeByte, 0x20}));
    for (const QByteArray &a : {QByteArray(1, char(Command::classCode(k, Command::StartBinding))), answer})
        QVERIFY(QMetaObject::invokeMethod(rig->page.get(), ("on_Data_Receiver" + QByteArray::number(k)).constData(),
                                          Q_ARG(QByteArray, a)));
    if (k == DeviceClass::Interface)
        return;
    rig->inFlight(Command::classCode(k, Command::ReadConfiguration), bytes({channel}));
    rig->link.answer(answerFrame(Status::Done, bytes({periodByte})));
}

QStringList tst_SavedConfig::run(void (SensorsBind::*slot)())
{
    QStringList shown;
    details.clear();
    ModalDriver driver;
    // Up to two boxes; a step left over is harmless.
    for (int i = 0; i < 2; ++i) {
        driver.then([&shown, this](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box)
                return false;
            shown << box->windowTitle() + QLatin1Char('|') + box->text();
            if (!box->informativeText().isEmpty())
                details << box->informativeText();
            box->button(box->standardButtons().testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok)->click();
            return true;
        });
    }
    (rig->page.get()->*slot)();
    return shown;
}

void tst_SavedConfig::recordOfABoundRow_data()
{
    QTest::addColumn<int>("deviceClass");
    QTest::addColumn<QList<int>>("channels");
    QTest::addColumn<int>("classByte");
    QTest::addColumn<int>("typeByte");
    QTest::addColumn<int>("periodByte");
    QTest::addColumn<QByteArray>("file");

    QTest::newRow("sounder on channel 5, 30 sec, 2 sessions")
        << 2 << QList<int>{5} << 0x28 << 0x11 << 0x23 << hex("02 05 07 28 11 02 02 FF 0A");
    // One record per row, each listing every channel of the device; the
    // 0x0A of channel 10 stands inside the records.
    QTest::newRow("detector on channels 9 and 10")
        << 1 << QList<int>{9, 10} << 0x11 << 0x05 << 0x56
        << hex("01 09 07 11 05 05 05 0A FF 0A").repeated(2);
    QTest::newRow("key fob: no period columns") << 3 << QList<int>{2} << 0x31 << 0x85 << 0
                                                << hex("03 02 07 31 85 00 00 FF 0A");
}

void tst_SavedConfig::recordOfABoundRow()
{
    QFETCH(int, deviceClass);
    QFETCH(QList<int>, channels);
    QFETCH(int, classByte);
    QFETCH(int, typeByte);
    QFETCH(int, periodByte);
    QFETCH(QByteArray, file);

    for (int channel : channels)
        bindRow(deviceClass, channel, 7, classByte, typeByte, periodByte);
    QCOMPARE(run(&SensorsBind::saveConfig), QStringList());
    QCOMPARE(contentOf(rig->env.filePath(QStringLiteral("a.conf"))), file);
}

void tst_SavedConfig::emptyConfigurationWritesAnEmptyFile()
{
    writeFile(QStringLiteral("a.conf"), hex("02 05 07 28 11 02 02 FF 0A"));
    // Bound system devices are not part of it.
    bindRow(DeviceClass::System, 1, 3, 0x01, 0x01, 0x52);
    QCOMPARE(run(&SensorsBind::saveConfig), QStringList());
    QCOMPARE(contentOf(rig->env.filePath(QStringLiteral("a.conf"))), QByteArray());
}

void tst_SavedConfig::roundTrip_data()
{
    QTest::addColumn<int>("deviceClass");
    QTest::addColumn<int>("typeByte");
    QTest::addColumn<QString>("name");

    const char *names[5][2] = {{}, {"Извещатель ИК", "Извещатель ИК новый"},
                               {"Оповещатель звуковой", "Оповещатель светозвуковой"}, {"Брелок", "Брелок новый"},
                               {"Датчик температуры", "Датчик влажности"}};
    for (int k = 1; k <= 4; ++k) {
        for (int t = 0; t < 2; ++t) {
            const int type = t == 0 ? 0x05 : 0x85;
            QTest::addRow("class %d, type 0x%02x", k, type) << k << type << QString::fromUtf8(names[k][t]);
        }
    }
}

void tst_SavedConfig::roundTrip()
{
    QFETCH(int, deviceClass);
    QFETCH(int, typeByte);
    QFETCH(QString, name);

    // Two devices: one on channels 9 and 10, one on channel 20; "1 min"
    // and 2 sessions (period byte 0x24).
    const int classByte = (deviceClass << 4) | 1;
    bindRow(deviceClass, 9, 7, classByte, typeByte, 0x24);
    bindRow(deviceClass, 10, 7, classByte, typeByte, 0x24);
    bindRow(deviceClass, 20, 11, classByte, typeByte, 0x24);
    QStandardItemModel *model = table(deviceClass);
    My_table *view = rig->page->tableView(deviceClass);
    QByteArray saved[3];
    const int rows[3] = {8, 9, 19};
    for (int i = 0; i < 3; ++i)
        saved[i] = rowToBytes(rows[i], model, view, MonitorRig::periodTexts());
    QCOMPARE(run(&SensorsBind::saveConfig), QStringList());
    const QByteArray file = contentOf(rig->env.filePath(QStringLiteral("a.conf")));
    QCOMPARE(file.size(), 10 + 10 + 9);

    for (int k = 0; k < Cfg::TableCount; ++k)
        rig->page->tableView(k)->clearTable();
    QCOMPARE(run(&SensorsBind::openConfig), QStringList());

    const QString classText = QString::number(deviceClass) + QStringLiteral("  |  1\n 0x")
                              + QString::number(typeByte, 16);
    for (int i = 0; i < 3; ++i) {
        const int row = rows[i];
        QVERIFY2(rowIsYellow(model, row), qPrintable(QString::number(row)));
        QCOMPARE(TableCells::text(model, row, Cfg::Address), row == 19 ? QStringLiteral("11") : QStringLiteral("7"));
        QCOMPARE(TableCells::text(model, row, Cfg::Name), name);
        QCOMPARE(TableCells::text(model, row, Cfg::ClassVersionType), classText);
        if (deviceClass == DeviceClass::Interface) {
            QCOMPARE(TableCells::text(model, row, Cfg::Period), QString());
            QCOMPARE(TableCells::text(model, row, Cfg::Sessions), QString());
        } else {
            QCOMPARE(TableCells::text(model, row, Cfg::Period), QStringLiteral("1 min"));
            QCOMPARE(TableCells::text(model, row, Cfg::Sessions), QStringLiteral("2"));
            QCOMPARE(TableCells::text(model, row, Cfg::ControlPeriod), QStringLiteral("3 min"));
        }
        // A bind of the loaded row sends what was saved.
        QCOMPARE(rowToBytes(row, model, view, MonitorRig::periodTexts()), saved[i]);
    }
    for (int row = 0; row < Cfg::RowCount; ++row) {
        if (row != 8 && row != 9 && row != 19)
            QVERIFY2(rowIsFree(model, row), qPrintable(QString::number(row)));
    }
    for (int k = 1; k <= 4; ++k) {
        if (k == deviceClass)
            continue;
        for (int row = 0; row < Cfg::RowCount; ++row)
            QVERIFY(rowIsFree(table(k), row));
    }
    // Loaded rows are not bound: a save now has nothing to write.
    QCOMPARE(run(&SensorsBind::saveConfig), QStringList());
    QCOMPARE(contentOf(rig->env.filePath(QStringLiteral("a.conf"))), QByteArray());
}

void tst_SavedConfig::rowWithoutAKnownPeriodIsLeftOut()
{
    bindRow(DeviceClass::Sensor, 3, 4, 0x11, 0x05, 0x23);
    bindRow(DeviceClass::Sensor, 4, 5, 0x11, 0x05, 0x23);
    TableCells::setText(table(1), 2, Cfg::Period, QStringLiteral("7 sec"));
    QCOMPARE(run(&SensorsBind::saveConfig),
             QStringList{"Сохранение конфигурации|Не сохранены:\nКласс 1, канал 3: период связи или тип устройства "
                         "не прочитан"});
    QCOMPARE(contentOf(rig->env.filePath(QStringLiteral("a.conf"))), hex("01 04 05 11 05 02 02 FF 0A"));
}

void tst_SavedConfig::damagedFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<Rows>("loaded");

    const QByteArray sounder = hex("02 05 07 28 11 02 02 FF 0A");
    const QByteArray detector = hex("01 03 04 11 05 01 03 FF 0A");

    QTest::newRow("empty") << QByteArray()
                           << QStringList{"Загрузка конфигурации|В файле a.conf нет сохранённых устройств"} << Rows();
    QTest::newRow("truncated mid-record")
        << sounder + hex("01 03 04 11")
        << QStringList{"Загрузка конфигурации|Загружено записей: 1, пропущено: 1\n"
                       "Запись 2 (байт 9) пропущена: файл обрывается внутри записи"}
        << Rows{{2, 4}};
    QByteArray noise(3000, '\0');
    QRandomGenerator random(7);
    for (char &b : noise)
        b = char(random.bounded(0xFF)); // no 0xFF: no record ends
    QTest::newRow("random bytes") << noise
                                  << QStringList{"Загрузка конфигурации|Загружено записей: 0, пропущено: 1\n"
                                                 "Запись 1 (байт 0) пропущена: файл обрывается внутри записи"}
                                  << Rows();
    QTest::newRow("channel 200") << sounder + hex("01 C8 04 11 05 01 03 FF 0A") + detector
                                 << QStringList{"Загрузка конфигурации|Загружено записей: 2, пропущено: 1\n"
                                                "Запись 2 (байт 9) пропущена: недопустимый канал 200"}
                                 << Rows{{2, 4}, {1, 2}};
    QTest::newRow("period index 9") << hex("01 03 04 11 05 09 03 FF 0A") + sounder
                                    << QStringList{"Загрузка конфигурации|Загружено записей: 1, пропущено: 1\n"
                                                   "Запись 1 (байт 0) пропущена: недопустимый период связи 9"}
                                    << Rows{{2, 4}};
    QByteArray many;
    for (int i = 0; i < 30; ++i)
        many += hex("01 00 04 11 05 01 03 FF 0A");
    QString manyText = QStringLiteral("Загрузка конфигурации|Загружено записей: 1, пропущено: 30");
    for (int i = 0; i < 10; ++i)
        manyText += QStringLiteral("\nЗапись %1 (байт %2) пропущена: недопустимый канал 0").arg(i + 1).arg(i * 9);
    manyText += QStringLiteral("\n… и ещё 20");
    QTest::newRow("thirty bad records") << many + sounder << QStringList{manyText} << Rows{{2, 4}};
    QByteArray big = sounder.repeated(10 * 1024 * 1024 / sounder.size() + 1);
    QTest::newRow("10 MB") << big
                           << QStringList{QStringLiteral("Загрузка конфигурации|Файл a.conf (%1 байт) не является "
                                                         "сохранённой конфигурацией: не загружен")
                                              .arg(big.size())}
                           << Rows();
}

void tst_SavedConfig::damagedFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, boxes);
    QFETCH(Rows, loaded);

    // A bound device elsewhere stays as it was.
    bindRow(DeviceClass::Analog, 30, 40, 0x41, 0x01, 0x12);
    const QStringList boundBefore = cells(table(4), 29);
    writeFile(QStringLiteral("a.conf"), file);

    QCOMPARE(run(&SensorsBind::openConfig), boxes);

    QCOMPARE(cells(table(4), 29), boundBefore);
    for (int k = 1; k <= 4; ++k) {
        for (int row = 0; row < Cfg::RowCount; ++row) {
            if (k == 4 && row == 29)
                continue;
            const bool expected = loaded.contains(qMakePair(k, row));
            QVERIFY2(expected ? rowIsYellow(table(k), row) : rowIsFree(table(k), row),
                     qPrintable(QStringLiteral("class %1 row %2").arg(k).arg(row)));
        }
    }
    // The file is only read.
    QCOMPARE(contentOf(rig->env.filePath(QStringLiteral("a.conf"))), file);
}

void tst_SavedConfig::missingFileIsNotCreated()
{
    QCOMPARE(run(&SensorsBind::openConfig), QStringList{"Err file|err open file"});
    // The box names the file it looked for, and why it could not be read.
    QCOMPARE(details, QStringList{QDir::toNativeSeparators(rig->env.filePath(QStringLiteral("a.conf")))
                                  + QStringLiteral("\nNo such file or directory")});
    QVERIFY(!QFile::exists(rig->env.filePath(QStringLiteral("a.conf"))));
}

void tst_SavedConfig::failedSaveKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QByteArray>("old"); // a.conf before the save; empty: none

    const QByteArray saved = hex("02 05 07 28 11 02 02 FF 0A");
    QTest::newRow("folder not writable") << "folder" << saved;
    // A real short write: the file may not grow past one byte, as on a
    // disk with no room left. The new content is what the file system
    // cannot take, whatever the old one's size.
    QTest::newRow("disk full, old file") << "disk" << saved;
    QTest::newRow("disk full, old file shorter than the new one") << "disk" << hex("FF 0A");
    QTest::newRow("disk full, no file before") << "disk" << QByteArray();
}

void tst_SavedConfig::failedSaveKeepsTheOldFile()
{
    QFETCH(QString, fault);
    QFETCH(QByteArray, old);

    const QString file = rig->env.filePath(QStringLiteral("a.conf"));
    if (!old.isEmpty())
        writeFile(QStringLiteral("a.conf"), old);
    bindRow(DeviceClass::Sensor, 3, 4, 0x11, 0x05, 0x23);
    bindRow(DeviceClass::Actuator, 5, 7, 0x28, 0x11, 0x23);
    const QByteArray wanted = hex("01 03 04 11 05 02 02 FF 0A 02 05 07 28 11 02 02 FF 0A");

    // The journal has opened before the disk fills: its first open would
    // fail, and say so, too.
    QVERIFY(rig->monitor->journal()->waitForIdle(ConditionWaitMs));
    QStringList shown;
    {
        std::unique_ptr<AsOrdinaryUser> user;
        std::unique_ptr<FileSizeLimit> diskFull;
        const QFile::Permissions was = QFile::permissions(rig->env.path());
        if (fault == QLatin1String("folder")) {
            user = std::make_unique<AsOrdinaryUser>();
            QVERIFY(user->ok());
            QVERIFY(QFile::setPermissions(rig->env.path(), QFile::ReadOwner | QFile::ExeOwner));
        } else {
            diskFull = std::make_unique<FileSizeLimit>();
            QVERIFY(diskFull->ok());
        }
        shown = run(&SensorsBind::saveConfig);
        QVERIFY(QFile::setPermissions(rig->env.path(), was));
    }

    // Told, with the file and the reason; the old file is as it was, byte
    // for byte, and nothing half written is left beside it.
    QCOMPARE(shown, QStringList{"Err file|err open file"});
    QCOMPARE(details.size(), 1);
    const QStringList detail = details.first().split(QLatin1Char('\n'));
    QCOMPARE(detail.size(), 2);
    QCOMPARE(detail.at(0), QDir::toNativeSeparators(file));
    QVERIFY2(!detail.at(1).isEmpty() && detail.at(1) != QLatin1String("Unknown error"), qPrintable(detail.at(1)));
    if (old.isEmpty())
        QVERIFY(!QFile::exists(file));
    else
        QCOMPARE(contentOf(file), old);
    QStringList leftOver = QDir(rig->env.path()).entryList({QStringLiteral("a.conf*")}, QDir::Files | QDir::Hidden);
    QCOMPARE(leftOver, old.isEmpty() ? QStringList() : QStringList{"a.conf"});

    // Once the fault is gone the same save goes through.
    QCOMPARE(run(&SensorsBind::saveConfig), QStringList());
    QCOMPARE(contentOf(file), wanted);
}

void tst_SavedConfig::bindOnlyFromASavedRow_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("firstSent"); // empty: no bind

    QTest::newRow("saved row") << "saved" << "23 05 28 11";
    QTest::newRow("free row") << "free" << "";
    QTest::newRow("bound row") << "bound" << "";
    QTest::newRow("saved row repainted by an answer") << "repainted" << "";
    QTest::newRow("saved row with its period edited away") << "no period" << "";
}

void tst_SavedConfig::bindOnlyFromASavedRow()
{
    QFETCH(QString, row);
    QFETCH(QString, firstSent);

    QStandardItemModel *model = table(DeviceClass::Actuator);
    if (row == QLatin1String("bound")) {
        bindRow(DeviceClass::Actuator, 5, 7, 0x28, 0x11, 0x23);
    } else if (row != QLatin1String("free")) {
        writeFile(QStringLiteral("a.conf"), hex("02 05 07 28 11 02 02 FF 0A"));
        QCOMPARE(run(&SensorsBind::openConfig), QStringList());
        if (row == QLatin1String("repainted"))
            TableCells::setBackground(model, 4, Cfg::Address, QColor(Qt::white));
        if (row == QLatin1String("no period"))
            TableCells::setText(model, 4, Cfg::Period, QStringLiteral("7 sec"));
    }
    rig->page->findChild<QTabWidget *>(QStringLiteral("tabWidget"))->setCurrentIndex(DeviceClass::Actuator);
    rig->page->tableView(DeviceClass::Actuator)->clickedIndex = model->index(4, 3);
    const int sentBefore = int(rig->link.sent.size());

    bool opened = false;
    ModalDriver driver;
    driver.then([&opened, this, sentBefore](QWidget *w) {
        auto *dialog = qobject_cast<Dialog_binding *>(w);
        if (!dialog)
            return false;
        opened = true;
        // Closed once its first request is out.
        if (rig->link.sent.size() == sentBefore)
            return false;
        dialog->reject();
        return true;
    });
    rig->page->slot_bind_load();

    QCOMPARE(opened, !firstSent.isEmpty());
    const QList<EmulatedGateway::Request> requests = rig->link.requests().mid(sentBefore);
    if (firstSent.isEmpty()) {
        QVERIFY(requests.isEmpty());
    } else {
        QVERIFY(!requests.isEmpty());
        const EmulatedGateway::Request &start = requests.first();
        QCOMPARE(QString::fromLatin1((QByteArray(1, char(start.command)) + start.data).toHex(' ')), firstSent);
    }
}

void tst_SavedConfig::savedRowIsBoundAgainOverTheLine()
{
    // This test runs the whole program; the monitor rig is not wanted.
    rig.reset();
    GatewaySession session;
    QVERIFY(session.gatewayOk);
    writeFile(session.env.filePath(QStringLiteral("codEP.txt")), typeList);
    // A sounder on channels 9 and 10 with address 7, "30 sec", 2 sessions.
    writeFile(session.env.filePath(QStringLiteral("a.conf")), hex("02 09 07 21 05 02 02 0A FF 0A"));
    RadioNetwork network;
    QVERIFY(session.startWith(network, {}));
    Monitor *monitor = session.window->monitorPage();
    SensorsBind *page = session.window->configurationPage();

    // The user opens the configuration from the "Файл" menu.
    auto *open = session.window->findChild<QAction *>(QStringLiteral("action_33"));
    QVERIFY(open && open->isVisible() && open->isEnabled());
    QCOMPARE(open->text(), QStringLiteral("Открыть конфигурацию"));
    open->trigger();
    QStandardItemModel *model = page->tableModel(DeviceClass::Actuator);
    QVERIFY(rowIsYellow(model, 8));
    QVERIFY(rowIsYellow(model, 9));

    RadioNetwork::Device sounder = RadioNetwork::device(2, 9, 7, 0x21, 0x05);
    sounder.channelCount = 2;
    network.offerBinding(sounder);
    page->findChild<QTabWidget *>(QStringLiteral("tabWidget"))->setCurrentIndex(DeviceClass::Actuator);
    // The second of its rows is the one clicked.
    page->tableView(DeviceClass::Actuator)->clickedIndex = model->index(9, 3);

    bool opened = false;
    ModalDriver driver;
    QElapsedTimer watch;
    driver.then([&](QWidget *w) {
        if (!qobject_cast<Dialog_binding *>(w))
            return false;
        if (!watch.isValid())
            watch.start();
        opened = true;
        // The dialog closes itself once the device is bound; a run that
        // never ends is given up, after twice the suite's limit: the run
        // binds, then configures every channel, one exchange after another.
        if (watch.elapsed() > 2 * ConditionWaitMs) {
            static_cast<QDialog *>(w)->reject();
            return true;
        }
        return false;
    });
    QTRY_VERIFY_WITH_TIMEOUT(monitor->lastRequestWasPoll() && monitor->isExchangeAllowed(), ConditionWaitMs);
    const int pressedAt = int(session.gateway.requests().size());
    page->slot_bind_load();
    QVERIFY(opened);

    QStringList sent;
    const auto requests = session.gateway.requests();
    for (int i = pressedAt; i < requests.size(); ++i) {
        if (requests.at(i).command != Command::Poll)
            sent << QString::fromLatin1(QByteArray(1, char(requests.at(i).command)).toHex() + ' '
                                        + requests.at(i).data.toHex(' '));
    }
    // Start binding on channel 9, the device's first, with the saved class
    // and type and the further channel 10; then the saved period byte (2
    // sessions of "30 sec"), twice, and the read of the configuration.
    QCOMPARE(sent, (QStringList{"23 09 21 05 0a", "2d 09 23", "2d 09 23", "2c 09"}));
    for (int row : {8, 9}) {
        QVERIFY(TableCells::hasBackground(model, row, Cfg::Address, QColor(Qt::white)));
        QCOMPARE(TableCells::text(model, row, Cfg::Address), QStringLiteral("7"));
    }
}

QTEST_MAIN(tst_SavedConfig)
#include "tst_savedconfig.moc"
