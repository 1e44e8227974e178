// Which channels hold a device, and how well each device is heard: the
// occupancy answers of the device lists, the signal levels of level and
// state answers, and the system devices' answers.
#include "monitor/monitor.h"

#include "devices/configcolumns.h"
#include "devices/my_table.h"
#include "devices/sensorsbind.h"
#include "devices/tablecells.h"
#include "link/frameview.h"
#include "monitor/answerdecoding.h"
#include "monitor/commandset.h"

#include <utility>

namespace {


QByteArray dataBytes(const FrameView &answer)
{
    QByteArray data;
    for (int n = 1; n <= answer.dataCount(); ++n)
        data.append(char(answer.data(n)));
    return data;
}

constexpr int kHistoryLimit = 10000;

constexpr char kLevelHeader[] = QT_TRANSLATE_NOOP("Monitor", "Уровень сигнала");
constexpr char kMeanLevelHeader[] = QT_TRANSLATE_NOOP("Monitor", "Уровень сигнала\n(среднее значение ");

} // namespace

void Monitor::signalLevelColour(QStandardItemModel *model, const QModelIndex &index, int level)
{
    if (!model || !index.isValid())
        return;
    const QColor colour = level > 150 ? QColor(Qt::darkGreen) : (level >= 120 ? QColor(Qt::darkYellow)
                                                                              : QColor(Qt::darkRed));
    TableCells::setValue(model, index.row(), index.column(), colour, Qt::ForegroundRole);
}

void Monitor::decodeOccupancy(int deviceClass, const FrameView &answer)
{
    if (deviceClass < 0 || deviceClass > 4)
        return;
    reloadList = {deviceClass};
    QList<int> present;
    if (!Decode::occupiedRows(answered.data, dataBytes(answer), &present))
        return;
    // The answer must be as long as it says.
    if (answer.dataCount() != answer.length() - 1)
        return;
    occupancy(deviceClass, present);
}

void Monitor::occupancy(int deviceClass, const QList<int> &present)
{
    QStandardItemModel *stateTable = &stateModels[deviceClass];
    const int columns = stateTable->columnCount();
    QList<int> &known = addressLists[deviceClass];
    const QString separator = deviceClass == 1 ? QStringLiteral(" ") : QStringLiteral(", ");

    // A refresh reads every device of the list again; the rows of the ones
    // known keep what they show until the walk's answers replace it.
    const bool relist = relisting[deviceClass];
    relisting[deviceClass] = false;
    QString added;
    bool found = false;
    for (int r : present) {
        if (known.contains(r)) {
            if (relist)
                reloadList.append(r);
            continue;
        }
        known.append(r);
        reloadList.append(r);
        added += QString::number(r + 1) + separator;
        found = true;
        for (int c = 0; c < columns; ++c)
            paintAlarmCell(stateTable, r, c, false);
    }
    if (newBindingFlag && found) {
        logEvent(tr("Новый канал: ") + added, -1, deviceClass, true, -1);
        newBindingFlag = false;
    }

    // The channels that are gone leave the list before anything else runs:
    // a handler below may refresh everything and empty the lists.
    QList<int> vanished;
    for (int r : std::as_const(known)) {
        if (!present.contains(r))
            vanished.append(r);
    }
    for (int r : std::as_const(vanished))
        known.removeAll(r);

    // Rows that only event records of an unlisted channel painted: the list
    // now tells whether a device is there.
    const QSet<int> painted = std::exchange(unlistedRows[deviceClass], {});
    for (int r : painted) {
        if (!present.contains(r))
            clearRow(r, columns, stateTable);
    }

    QString removed = deviceClass == 3 ? tr("Канал класс 3 ") : tr("Канал ");
    // At a refresh the devices gone go silently, as the tables emptied for
    // it used to take them.
    const bool gone = !vanished.isEmpty() && !relist;
    for (int r : std::as_const(vanished)) {
        removed += QLatin1Char(' ') + QString::number(r + 1) + QLatin1Char(' ');
        // A bound device that the gateway no longer lists is cleared from
        // the configuration page as after a deletion.
        if (!relist && sensorsBind
            && TableCells::hasBackground(sensorsBind->tableModel(deviceClass), r, ConfigColumns::Sessions,
                                         QColor(Qt::white))) {
            replyHandler(deviceClass, QByteArray(1, char(Command::classCode(deviceClass, Command::DeleteChannel))));
            if (My_table *view = sensorsBind->tableView(deviceClass))
                view->clickedIndex = sensorsBind->tableModel(deviceClass)->index(r, ConfigColumns::Sessions);
            QByteArray erase(8, '\0');
            erase[4] = char(r + 1);
            replyHandler(deviceClass, erase);
        }
        forgetRow(deviceClass, r);
    }
    // Rows the refresh found no device for (erased, or loaded from a file
    // and not bound) go too, as the tables emptied for it used to take them.
    if (relist && sensorsBind) {
        const QStandardItemModel *table = sensorsBind->tableModel(deviceClass);
        for (int r = 0; r < table->rowCount(); ++r) {
            if (!present.contains(r) && TableCells::number(table, r, ConfigColumns::Address) > 0)
                forgetRow(deviceClass, r);
        }
    }
    if (gone) {
        removed += tr("удален");
        logEvent(removed, -1, deviceClass, true, -1);
    }
    if (found || reloadList.size() > 1) {
        reloadIndex = 0;
        reloadRead.clear();
        reloadErrors = 0;
        exchangeAllowed = false;
    }
}

void Monitor::forgetRow(int deviceClass, int row)
{
    clearRow(row, stateModels[deviceClass].columnCount(), &stateModels[deviceClass]);
    if (!sensorsBind)
        return;
    QStandardItemModel *table = sensorsBind->tableModel(deviceClass);
    const int address = TableCells::number(table, row, ConfigColumns::Address);
    clearRow(row, table->columnCount(), table);
    // The device's row of the all-devices tables, by its network address.
    if (address >= 1) {
        QStandardItemModel *common = sensorsBind->tableModel(ConfigColumns::CommonTable);
        clearRow(address - 1, common->columnCount(), common);
        clearRow(address - 1, stateModels[AllDevicesTable].columnCount(), &stateModels[AllDevicesTable]);
    }
}

void Monitor::decodeLevel(quint8 command, int deviceClass, int channel, const FrameView &answer)
{
    if (deviceClass < 1 || deviceClass > 4)
        return;
    const quint8 operation = command & Command::OperationMask;
    int level = 0;
    if (operation == Command::SignalLevel) {
        if (!answer.hasData(1))
            return;
        level = answer.data(1);
        surveyHold = false;
    } else {
        if (answer.length() < 5 || !answer.hasData(4))
            return;
        level = answer.data(4);
        surveyHold = true;
    }

    const int row = channel - 1;
    QStandardItemModel *stateTable = &stateModels[deviceClass];
    QStandardItemModel *table = sensorsBind ? sensorsBind->tableModel(deviceClass) : nullptr;

    const int previous = TableCells::value(stateTable, row, 7).toInt();
    TableCells::setValue(stateTable, row, 7, level);
    signalLevelColour(stateTable, stateTable->index(row, 7), level);
    TableCells::setValue(table, row, ConfigColumns::Signal, level);

    // The class's mean over the known devices that report a level.
    auto updateMean = [&]() {
        const int mean = levelMeans[deviceClass - 1].mean();
        meanLevels[deviceClass] = mean;
        stateTable->setHeaderData(7, Qt::Horizontal,
                                  mean < 1 ? translated(kLevelHeader)
                                           : translated(kMeanLevelHeader) + QString::number(mean) + QLatin1Char(')'));
        return mean;
    };

    if (deviceClass == 3) {
        const int mean = updateMean();
        if (classThreeLevelEvent) {
            logEvent(tr("Разница: ") + QString::number(previous - level) + tr(" ср. уровень по каналам: ")
                         + QString::number(mean),
                     channel, 3, false, level);
            classThreeLevelEvent = false;
        }
        return;
    }

    const int address = TableCells::number(table, row, ConfigColumns::Address);

    // The common table holds one row per network address, not per channel:
    // a channel number would put the level into another device's row.
    if (sensorsBind && (deviceClass == 1 || deviceClass == 2) && address >= 1) {
        QStandardItemModel *common = sensorsBind->tableModel(ConfigColumns::CommonTable);
        if (!TableCells::text(common, address - 1, ConfigColumns::Common::Serial).isEmpty())
            TableCells::setValue(common, address - 1, ConfigColumns::Common::Signal, level);
    }

    if (address < 1)
        return;
    QMap<QDateTime, int> *history = (address <= 32) ? &signalHistory[address - 1] : nullptr;
    if (history && level != 0) {
        if (history->size() > kHistoryLimit)
            history->erase(history->begin());
        // Two levels are two points of the graph, even within one clock tick.
        // The events' clock: reading the system's zone for every level
        // looked the zone file up on disk each time.
        QDateTime when = eventClock.now();
        if (!history->isEmpty() && history->lastKey() >= when)
            when = history->lastKey().addMSecs(1);
        history->insert(when, level);
    }

    const int mean = updateMean();
    if (channel < 1 || channel >= 255)
        return;
    if (qAbs(level - lastLoggedLevels[channel]) > 9 && history && history->size() > 3) {
        const int before = lastLoggedLevels[channel];
        lastLoggedLevels[channel] = level;
        lastLoggedLevels[0] = mean;
        logEvent(tr("Разница: ") + QString::number(level - before) + tr(" ср. уровень по каналам: ")
                     + QString::number(mean),
                 channel, deviceClass, false, level);
    }
}

void Monitor::decodeSystemAnswer(quint8 subCommand, const FrameView &answer, int channel, const QByteArray &frame)
{
    switch (subCommand) {
    case Command::DeviceList: {
        reloadList = {0};
        QList<int> present;
        if (!Decode::occupiedRows(answered.data, dataBytes(answer), &present))
            return;
        if (answer.dataCount() != answer.length() - 1)
            return;
        occupancy(0, present);
        return;
    }
    case Command::StateQuery:
        decodeSystemState(channel, answer);
        if (answer.length() >= 5 && answer.hasData(4))
            levelStep(channel, answer.data(4));
        return;
    case Command::SignalLevel:
        if (answer.hasData(1))
            levelStep(channel, answer.data(1));
        // Any answer ends the noise query, an error or a bare status too:
        // otherwise every tick would ask it again instead of polling.
        if (channel == 0)
            noiseLevelSeen = noiseLevel;
        return;
    case Command::StopBinding: {
        replyHandler(0, QByteArray(1, char(Command::StartBinding)));
        handRecords(0, frame);
        return;
    }
    default:
        return;
    }
}

void Monitor::levelStep(int channel, int level)
{
    // The noise the gateway reported, with the level the radio channel
    // hears: the noise query's channel is 0, so only the log gets it.
    if (!noiseText.isEmpty())
        logEvent(noiseText, -1, -1, true, level);
    noiseLevelSeen = noiseLevel;
    TableCells::setValue(&stateModels[0], channel - 1, 7, level);
    if (sensorsBind)
        TableCells::setValue(sensorsBind->tableModel(0), channel - 1, ConfigColumns::Signal, level);
}
