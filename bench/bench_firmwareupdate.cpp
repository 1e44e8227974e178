// A 100 KB firmware image written through the whole program (the firmware
// page, the bootloader link, the main window's single writer, the port on a
// pseudo-terminal) into an emulated bootloader that answers at once.
//
// A pseudo-terminal has no line speed, so two runs are made. "paced": each
// reply leaves when the block's bytes and the reply's would have crossed a
// 57600 baud line; the data phase's line time against its measured time is
// the update's share of line speed. "unpaced": replies leave at once; the
// time per block is what the program itself adds to each block.
//
//   ./bench/bench_firmwareupdate
#include "app/mainwindow.h"
#include "monitor/monitor.h"

#include "emulatedbootloader.h"
#include "filedialog.h"
#include "gatewaysession.h"
#include "modaldriver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

namespace {

constexpr int kImageBytes = 100000;
constexpr int kLineBaud = 57600;
constexpr int kBitsPerByte = 10; // start, 8 data, stop

QByteArray image()
{
    QByteArray bytes;
    bytes.reserve(kImageBytes);
    for (int i = 0; i < kImageBytes; ++i)
        bytes.append(char((i * 131 + i / 7) & 0xFF));
    return bytes;
}

} // namespace

class bench_FirmwareUpdate : public QObject
{
    Q_OBJECT
private slots:
    void update_data();
    void update();
};

void bench_FirmwareUpdate::update_data()
{
    QTest::addColumn<bool>("paced");
    QTest::newRow("paced") << true;
    QTest::newRow("unpaced") << false;
}

void bench_FirmwareUpdate::update()
{
    QFETCH(bool, paced);
    GatewaySession session;
    QVERIFY(session.gatewayOk);
    EmulatedBootloader bootloader(&session.gateway);
    if (paced)
        bootloader.setLinePacing(kLineBaud);
    QVERIFY(session.start(QStringLiteral("57600")));
    // The start's refresh is over before the update begins.
    Monitor *monitor = session.window->monitorPage();
    QVERIFY(QTest::qWaitFor([&] { return !session.requestsOf(0x95).isEmpty() && monitor->isExchangeAllowed(); },
                            15000));

    const QString path = session.env.filePath(QStringLiteral("bench.crypt"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(image());
    }

    // The data phase: from the first block's arrival to the version
    // request's, which the program sends once the last block's reply is in.
    QElapsedTimer clock;
    qint64 firstBlockUs = -1;
    qint64 versionUs = -1;
    qint64 lineBits = 0;
    int blocks = 0;
    connect(&bootloader, &EmulatedBootloader::frameReceived, this, [&](const EmulatedBootloader::Frame &f) {
        if (f.command == 0x05) {
            if (firstBlockUs < 0)
                firstBlockUs = clock.nsecsElapsed() / 1000;
            ++blocks;
            lineBits += (f.raw.size() + EmulatedBootloader::reply(0).size()) * kBitsPerByte;
        } else if (f.command == 0x03 && versionUs < 0) {
            versionUs = clock.nsecsElapsed() / 1000;
        }
    });

    ModalDriver driver;
    driver.then(chooseFile(path));
    driver.then([](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box)
            return false;
        box->buttons().value(0)->click();
        return true;
    });
    clock.start();
    session.window->findChild<QPushButton *>(QStringLiteral("pushButton_LoadFW"))->click();
    const qint64 totalMs = clock.elapsed();

    QCOMPARE(bootloader.image(), image());
    QVERIFY(firstBlockUs >= 0 && versionUs > firstBlockUs);
    const double dataMs = (versionUs - firstBlockUs) / 1000.0;
    const double lineMs = lineBits * 1000.0 / kLineBaud;
    if (paced) {
        qInfo("paced at %d baud: %d blocks in %.0f ms, line time %.0f ms: %.3f of line speed "
              "(whole update with restart and success box: %lld ms)",
              kLineBaud, blocks, dataMs, lineMs, lineMs / dataMs, totalMs);
    } else {
        qInfo("unpaced: %d blocks in %.0f ms, %.2f ms a block added by the program (line time of a block "
              "at %d baud: %.2f ms; estimated share of line speed %.3f)",
              blocks, dataMs, dataMs / blocks, kLineBaud, lineMs / blocks, lineMs / (lineMs + dataMs));
    }
}

QTEST_MAIN(bench_FirmwareUpdate)
#include "bench_firmwareupdate.moc"
