// The one road of every event: a block in the text log, a row in the
// journal and, when asked, a block in the event view.
#include "monitor/monitor.h"
#include "ui_monitor.h"

#include "devices/configcolumns.h"
#include "devices/sensorsbind.h"
#include "devices/tablecells.h"
#include "journal/log_db.h"
#include "monitor/commandset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextCursor>

namespace {

const char kTextLog[] = "log/tableLog.txt";

// Analog sensor faults are logged but kept out of the event view.
const char *const kQuietTexts[] = {
    "Не подключен датчик",
    "Не подключено питание датчика",
    "КЗ между каналом и землей",
    "КЗ между двумя каналами",
    "Ошибка времени преобразования",
    "Отключение датчика после преобразования",
    "Ошибка CRC",
    "Ошибка конфигурации датчика",
    "Считанная температура не находиться в диапазоне от -55 до +125",
};

QVariant orNull(int value)
{
    return value < 0 ? QVariant(QMetaType::fromType<int>()) : QVariant(value);
}

} // namespace

void Monitor::appendTextLog(const QString &block)
{
    // A fresh installation has no log folder yet; the blocks must not be
    // lost for that.
    const QFileInfo info(QString::fromLatin1(kTextLog));
    if (!info.dir().exists())
        QDir().mkpath(info.dir().path());
    QFile file(info.filePath());
    if (!file.open(QIODevice::Append | QIODevice::WriteOnly))
        return;
    // One write: a block is never split by another.
    file.write(block.toUtf8());
}

void Monitor::logEvent(const QString &text, int channel, int deviceClass, bool showInView, int level)
{
    writeEvent(text, channel, deviceClass, deviceClass, showInView, level);
}

void Monitor::writeEvent(const QString &text, int channel, int deviceClass, int journalClass, bool showInView,
                         int level)
{
    // Answers to state queries repaint cells but are never events.
    if (stateAnswerInDispatch)
        return;

    ++eventCount;
    const QDateTime now = QDateTime::currentDateTime();

    QString block = now.toString(QStringLiteral("dd.MM.yy")) + QStringLiteral("   ")
                    + now.toString(QStringLiteral("hh:mm:ss")) + QLatin1Char('\n') + text;
    if (channel != -1)
        block += tr("; канал №") + QString::number(channel);
    if (deviceClass != -1)
        block += tr("; класс №") + QString::number(deviceClass);
    if (level != -1) {
        if (!text.isEmpty())
            block += QStringLiteral("; ");
        block += tr("\nуровень сигнала: ") + QString::number(level);
    }
    block += QLatin1Char('\n');
    appendTextLog(block);

    // The device the event belongs to, as its class table shows it; an
    // event without a device (or of a row that does not exist) has none.
    QString name;
    QVariant address = orNull(-1);
    if (sensorsBind && journalClass >= 0 && journalClass <= 4) {
        const QStandardItemModel *table = sensorsBind->tableModel(journalClass);
        const int row = channel - 1;
        if (TableCells::contains(table, row, 0)) {
            name = TableCells::text(table, row, ConfigColumns::Name);
            bool ok = false;
            const int n = TableCells::text(table, row, ConfigColumns::Address).toInt(&ok);
            if (ok)
                address = n;
        }
    }
    if (logStore)
        logStore->addRecord(name, address, orNull(channel), orNull(journalClass), text, now, level);

    if (!showInView)
        return;
    const QString values = name + QLatin1Char(' ') + text;
    if (!ui->chckBx_Noize->isChecked() && values.contains(tr("Помеха")))
        return;
    for (const char *quiet : kQuietTexts) {
        if (values.contains(tr(quiet)))
            return;
    }
    if (eventCount > 1000) {
        ui->textEdit_msg->clear();
        eventCount = 0;
    }
    QTextCursor cursor(ui->textEdit_msg->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(block);
}

void Monitor::openLogDatabase(const QString &path)
{
    logPath = path;
    logStore = new log_db(path, nullptr);
}

void Monitor::changeLogDatabase(const QString &path)
{
    // One store holds the default connection at a time: the old one goes
    // first.
    delete logStore;
    logStore = nullptr;
    logPath = path;
    logStore = new log_db(path, nullptr);
}

void Monitor::on_pushButton_ClrList_clicked()
{
    ui->textEdit_msg->clear();
}
