// The one road of every event: a block in the text log, a row in the
// journal and, when asked, a block in the event view.
#include "monitor/monitor.h"
#include "ui_monitor.h"

#include "devices/configcolumns.h"
#include "devices/sensorsbind.h"
#include "devices/tablecells.h"
#include "journal/log_db.h"
#include "monitor/commandset.h"
#include "monitor/textlog.h"

#include <QDir>
#include <QFileInfo>
#include <QTextCursor>
#include <QTimer>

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

// "dd.MM.yy   hh:mm:ss" and a line feed.
QString makeStampLine(const QDateTime &moment)
{
    const QDate date = moment.date();
    QString line;
    line.reserve(20);
    appendDigits(line, date.day(), 2);
    line += QLatin1Char('.');
    appendDigits(line, date.month(), 2);
    line += QLatin1Char('.');
    appendDigits(line, date.year() % 100, 2);
    line += QLatin1String("   ");
    appendTimeOfDay(line, moment.time());
    line += QLatin1Char('\n');
    return line;
}

// Appends a number as QString::number() writes it.
void appendNumber(QString &out, int value)
{
    if (value >= 0 && value < 10000)
        appendDigits(out, value, value < 10 ? 1 : value < 100 ? 2 : value < 1000 ? 3 : 4);
    else
        out += QString::number(value);
}

} // namespace

QString Monitor::stampLine(const QDateTime &moment)
{
    return stamp.of(moment, makeStampLine);
}

void Monitor::appendTextLog(const QString &block)
{
    // Made at the first block, the start block of the constructor.
    if (!textLog) {
        textLog = new TextLog(QString::fromLatin1(kTextLog), this);
        connect(textLog, &TextLog::writeFailed, this, [this](const QString &reason) {
            textLogFailure = reason;
            tellStorage(tr("Текстовый лог не записывается: %1").arg(reason));
        });
        connect(textLog, &TextLog::writeRestored, this, [this](qint64 caughtUp, qint64 dropped) {
            textLogFailure.clear();
            tellStorage(tr("Текстовый лог снова записывается: дописано блоков %1, потеряно %2")
                            .arg(caughtUp)
                            .arg(dropped));
        });
    }
    textLog->append(block);
}

void Monitor::tellStorage(const QString &text)
{
    // Not an event: it is neither counted nor journalled, and it is shown
    // whatever the filters of the view.
    showInEventView(stampLine(eventClock.now()) + text + QLatin1Char('\n'));
    // Queued: the main window connects after the monitor is built, and the
    // start block may already have failed by then.
    QMetaObject::invokeMethod(this, [this, text] { emit storageMessage(text); }, Qt::QueuedConnection);
}

void Monitor::logEvent(const QString &text, int channel, int deviceClass, bool showInView, int level)
{
    writeEvent(text, channel, deviceClass, deviceClass, showInView, level);
}

void Monitor::writeEvent(const QString &text, int channel, int deviceClass, int journalClass, bool showInView,
                         int level)
{
    // Answers to state queries repaint cells but are never events. After
    // the closing block there is no journal, and the text log ends there.
    if (stateAnswerInDispatch || eventLogClosed)
        return;

    ++eventCount;
    const QDateTime now = eventClock.now();

    const EventTexts &texts = loggedTexts;
    // Built in place: a dozen short strings made and joined were a good
    // part of an event's cost.
    QString block;
    block.reserve(text.size() + 80);
    block += stampLine(now);
    block += text;
    if (channel != -1) {
        block += texts.channel;
        appendNumber(block, channel);
    }
    if (deviceClass != -1) {
        block += texts.deviceClass;
        appendNumber(block, deviceClass);
    }
    if (level != -1) {
        if (!text.isEmpty())
            block += QLatin1String("; ");
        block += texts.level;
        appendNumber(block, level);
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
    const ViewFilter filter = viewFilter(name + QLatin1Char(' ') + text);
    if ((!ui->chckBx_Noize->isChecked() && filter.noise) || filter.quiet)
        return;
    if (eventCount > 1000) {
        clearEventView();
        eventCount = 0;
    }
    showInEventView(block);
}

Monitor::ViewFilter Monitor::viewFilter(const QString &values)
{
    const auto kept = viewFilters.constFind(values);
    if (kept != viewFilters.cend())
        return *kept;
    ViewFilter filter;
    filter.noise = values.contains(loggedTexts.noise);
    for (const QString &quiet : loggedTexts.quiet)
        filter.quiet = filter.quiet || values.contains(quiet);
    // Names and texts are few, but a text may carry a number: the memory
    // starts afresh rather than grow.
    if (viewFilters.size() >= 256)
        viewFilters.clear();
    viewFilters.insert(values, filter);
    return filter;
}

void Monitor::showInEventView(const QString &block)
{
    // Out of sight (the monitor's tab is not the one in front), the blocks
    // are kept as text: adding each to the document cost a fifth of the
    // window's time for a poll answer, for a view nobody looked at. While
    // an answer is dispatched they wait for its end, and go in together.
    hiddenEvents += block;
    if (eventViewBatch == 0 && ui->textEdit_msg->isVisible())
        scheduleEventView();
}

void Monitor::scheduleEventView()
{
    // The first blocks after a quiet spell go in at once; those that come
    // while the view was laid out moments ago wait for the end of that
    // moment, and go in together then.
    if (eventViewTimer->isActive())
        return;
    showHiddenEvents();
    eventViewTimer->start();
}

bool Monitor::eventViewUpToDate() const
{
    return hiddenEvents.isEmpty() || !ui->textEdit_msg->isVisible();
}

void Monitor::showHiddenEvents()
{
    if (hiddenEvents.isEmpty())
        return;
    const QString blocks = hiddenEvents;
    hiddenEvents.clear();
    // One insertion for all of them; each block ends with its line feed.
    QTextCursor cursor(ui->textEdit_msg->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(blocks);
}

void Monitor::clearEventView()
{
    hiddenEvents.clear();
    ui->textEdit_msg->clear();
}

bool Monitor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->textEdit_msg && event->type() == QEvent::Show)
        showHiddenEvents();
    return QWidget::eventFilter(watched, event);
}

Monitor::EventTexts Monitor::makeEventTexts()
{
    EventTexts texts;
    texts.channel = tr("; канал №");
    texts.deviceClass = tr("; класс №");
    texts.level = tr("\nуровень сигнала: ");
    texts.noise = tr("Помеха");
    for (const char *quiet : kQuietTexts)
        texts.quiet.append(tr(quiet));
    return texts;
}

void Monitor::openLogDatabase(const QString &path)
{
    logPath = path;
    logStore = new log_db(path, nullptr);
    watchJournal();
}

void Monitor::changeLogDatabase(const QString &path)
{
    // Another journal is what a user chooses to rescue one that cannot be
    // written: what the old one still keeps goes into the new one, first
    // and in order. A sound old journal writes what is on its way first; a
    // failing one is not waited for. Only rows dropped past the keep limit
    // are lost, and told.
    const QString oldPath = logPath;
    std::deque<JournalRow> waiting;
    qint64 lost = 0;
    if (logStore) {
        const qint64 left = logStore->closeJournal(logStore->isOpen() ? log_db::closingMs : 0);
        waiting = logStore->takeUnwritten();
        lost = left - qint64(waiting.size());
        delete logStore;
        logStore = nullptr;
    }
    logPath = path;
    logStore = new log_db(path, nullptr);
    watchJournal();
    if (!waiting.empty()) {
        const qint64 handed = qint64(waiting.size());
        logStore->takeOver(std::move(waiting));
        tellStorage(tr("Не записанные в журнал %1 события переданы в журнал %2: %3")
                        .arg(QDir::toNativeSeparators(oldPath), QDir::toNativeSeparators(path))
                        .arg(handed));
    }
    if (lost > 0)
        tellStorage(tr("Не записано в журнал событий: %1").arg(lost));
}

void Monitor::watchJournal()
{
    connect(logStore, &log_db::writeFailed, this,
            [this](const QString &reason) { tellStorage(tr("Журнал не записывается: %1").arg(reason)); });
    connect(logStore, &log_db::writeRestored, this, [this](qint64 caughtUp, qint64 dropped) {
        tellStorage(tr("Журнал снова записывается: дописано событий %1, потеряно %2").arg(caughtUp).arg(dropped));
    });
}

qint64 Monitor::closeJournal()
{
    if (!logStore)
        return 0;
    const qint64 left = logStore->closeJournal();
    delete logStore;
    logStore = nullptr;
    return left;
}

Monitor::LogLoss Monitor::closeEventLog()
{
    if (eventLogClosed)
        return closingLoss;
    eventLogClosed = true;
    // The journal first: what it could not write by its close is counted in
    // the closing block.
    const qint64 left = closeJournal();
    QString block = QStringLiteral("\n------Close-------\n") + timeBlockLine();
    if (left > 0)
        block += tr("Не записано в журнал событий: %1").arg(left) + QLatin1Char('\n');
    appendTextLog(block);
    // Blocks still kept go with the program, the closing block among them:
    // the count it carries is then on record nowhere. The close has the
    // writer try them once more and ends its thread.
    closingLoss.journalRows = left;
    closingLoss.textBlocks = textLog ? textLog->close() : 0;
    closingLoss.textLogFile = QFileInfo(QString::fromLatin1(kTextLog)).absoluteFilePath();
    closingLoss.textLogReason = textLogFailure;
    return closingLoss;
}

void Monitor::on_pushButton_ClrList_clicked()
{
    clearEventView();
}
