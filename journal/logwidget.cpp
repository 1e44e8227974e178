#include "journal/logwidget.h"
#include "ui_logwidget.h"

#include "devices/devicetypelist.h"
#include "journal/journalfile.h"
#include "tools/savedfile.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTableView>

#include <cstring>

namespace {

struct EventItem
{
    const char *text;
    // The text opens events that carry a value behind it: it is looked for
    // anywhere in the event text, not as the whole of it.
    bool substring;
};

// The events the monitor writes to the journal, as the message filter offers
// them. Two texts stand twice: each is one item of its own.
const EventItem eventItems[] = {
    {QT_TR_NOOP(" Восстановление"), false},
    {QT_TR_NOOP("Нажата кнопка 1(Тревога)"), false},
    {QT_TR_NOOP("Нажата кнопка 2(Взять)"), false},
    {QT_TR_NOOP("Нажата кнопка 3(Снять)"), false},
    {QT_TR_NOOP("Нажата кнопка 4(Тест)"), false},
    {QT_TR_NOOP("Длинное нажатие кнопки 1(Тревога)"), false},
    {QT_TR_NOOP("Длинное нажатие кнопки 2(Взять)"), false},
    {QT_TR_NOOP("Длинное нажатие кнопки 3(Снять)"), false},
    {QT_TR_NOOP("Длинное нажатие кнопки 4(Тест)"), false},
    {QT_TR_NOOP("Восстановление"), false},
    {QT_TR_NOOP("Сброс датчика"), false},
    {QT_TR_NOOP("Нет питания датчика"), false},
    {QT_TR_NOOP("Замыкание между каналами"), false},
    {QT_TR_NOOP("Нет корректных данных"), false},
    {QT_TR_NOOP("Считанная температура вне диапазона -55/+55"), false},
    {QT_TR_NOOP("Авария"), false},
    {QT_TR_NOOP("Подключение"), false},
    {QT_TR_NOOP("Тревога"), false},
    {QT_TR_NOOP("Вскрыт"), false},
    {QT_TR_NOOP("Закрыт"), false},
    {QT_TR_NOOP("Запыление"), false},
    {QT_TR_NOOP("Запыление устранено"), false},
    {QT_TR_NOOP("Неисправность ОП"), false},
    {QT_TR_NOOP("Норма ОП"), false},
    {QT_TR_NOOP("Неисправность РП"), false},
    {QT_TR_NOOP("Норма РП"), false},
    {QT_TR_NOOP("Неисправность дополнительного питания"), false},
    {QT_TR_NOOP("Норма дополнительного питания"), false},
    {QT_TR_NOOP("Индикация опознавания"), false},
    {QT_TR_NOOP("Индикация опознавания включена"), false},
    {QT_TR_NOOP("Уровень сигнала"), true},
    {QT_TR_NOOP("Обрыв"), false},
    {QT_TR_NOOP("КЗ"), false},
    {QT_TR_NOOP("Новый канал: "), false},
    {QT_TR_NOOP("Тип каннала"), false},
    {QT_TR_NOOP("Кодирование включено"), false},
    {QT_TR_NOOP("Кодирование выключено"), false},
    {QT_TR_NOOP("Индикация состояниявключена"), false},
    {QT_TR_NOOP("Индикация состояниявыключена"), false},
    {QT_TR_NOOP("Звуковая индикация состояния включена"), false},
    {QT_TR_NOOP("Звуковая индикация состояния выключена"), false},
    {QT_TR_NOOP("Режим охраны включен"), false},
    {QT_TR_NOOP("выключен "), false},
    {QT_TR_NOOP("Нарушение"), false},
    {QT_TR_NOOP("Тревога по\nверхнему порогу "), true},
    {QT_TR_NOOP("Тревога по\nнижнему порогу "), true},
    {QT_TR_NOOP("Индикация состояниявключена"), false},
    {QT_TR_NOOP("Индикация состояниявыключена"), false},
    {QT_TR_NOOP("Режим охраны "), false},
    {QT_TR_NOOP("Индикация состояния"), false},
    {QT_TR_NOOP("Установлен порог срабатывания: "), true},
    {QT_TR_NOOP("Установлены пороги срабатывания ("), true},
    {QT_TR_NOOP("Выбран режим: "), true},
    {QT_TR_NOOP("Не подключен датчик"), false},
    {QT_TR_NOOP("Не подключено питание датчика"), false},
    {QT_TR_NOOP("КЗ между каналом и землей"), false},
    {QT_TR_NOOP("КЗ между двумя каналами"), false},
    {QT_TR_NOOP("Ошибка времени преобразования"), false},
    {QT_TR_NOOP("Отключение датчика после преобразования"), false},
    {QT_TR_NOOP("Ошибка CRC"), false},
    {QT_TR_NOOP("Ошибка конфигурации датчика"), false},
    {QT_TR_NOOP("Считанная температура не находиться в диапазоне от -55 до +125"), false},
};

// Under the item role of the message combo: whether the item is a prefix.
constexpr int SubstringRole = Qt::UserRole;
// Under the item role of a type combo: the device name the rows carry.
constexpr int DeviceNameRole = Qt::UserRole;
// Under the item role of the channel combo: the channel number.
constexpr int ChannelRole = Qt::UserRole;

constexpr int signalColumn = 4;
constexpr int signalColumnWidth = 155;

// The view's columns as the export reads them, each text as the bytes
// SQLite keeps: as a text it would go to UTF-16 in the SQL driver and back
// again, which over a journal of a year costs more than the rest of the
// export. A number in a text column (one that sorts before every text)
// comes as the number the view reads. The eighth column tells which of the
// three hold a BLOB (one that sorts after every text), which the view shows
// as Qt reads its bytes, and whether the file keeps its texts in UTF-16
// (one made elsewhere may), whose bytes are then UTF-16 too. Comparisons,
// not typeof(): over a year of rows the function calls cost a third of the
// export, and SQLite works the encoding test out once, not for every row.
QString exportBytes(const char *column)
{
    return QStringLiteral("CASE WHEN %1 < '' THEN %1 ELSE CAST(%1 AS BLOB) END").arg(QLatin1String(column));
}

QString blobBit(const char *column, int bit)
{
    return QStringLiteral("CASE WHEN %1 >= x'' THEN %2 ELSE 0 END").arg(QLatin1String(column)).arg(bit);
}

const QString exportColumns = exportBytes("name") + QStringLiteral(", netaddr, channel, class, ")
    + exportBytes("signal") + QStringLiteral(", ") + exportBytes("time") + QStringLiteral(", level, ")
    + blobBit("name", 1) + QStringLiteral(" + ") + blobBit("signal", 2) + QStringLiteral(" + ") + blobBit("time", 4)
    + QStringLiteral(" + CASE CAST('A' AS BLOB) WHEN x'4100' THEN 8 WHEN x'0041' THEN 16 ELSE 0 END ");
constexpr int exportedColumns = 7;
constexpr int utf16LittleEndian = 8;
constexpr int utf16BigEndian = 16;
// The bit of each text column in the eighth.
constexpr struct
{
    int blobBit;
    int column;
} textColumns[] = {{1, 0}, {2, 4}, {4, 5}};

// The text the driver reads from a UTF-16 file: its code units as they are,
// in the host's order.
QString fromStoredUtf16(const QByteArray &bytes, bool bigEndian)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
    QString text(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i, p += 2)
        text[i] = QChar(bigEndian ? char16_t(p[0] << 8 | p[1]) : char16_t(p[1] << 8 | p[0]));
    return text;
}

} // namespace

const QString logWidget::viewColumns = QStringLiteral("name, netaddr, channel, class, signal, time, level ");

logWidget::logWidget(const QStringList &typeLines, JournalSource journal, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::logWidget)
    , journal(std::move(journal))
{
    // tr() and C strings are UTF-8 in Qt 6 already; there is no codec to set.
    ui->setupUi(this);
    view = new QTableView(this);
    ui->verticalLayout->addWidget(view, 1);

    for (const EventItem &item : eventItems)
        ui->comboBox_net->addItem(tr(item.text), item.substring);
    for (int channel = 1; channel <= 64; ++channel)
        ui->comboBox_ch->addItem(QString::number(channel), channel);

    // The first two lines of the list are never offered here; a line joins
    // the combo of class N once for every "x" followed by the digit N.
    QComboBox *const typeCombos[] = {ui->comboBox_1, ui->comboBox_2, ui->comboBox_3, ui->comboBox_4};
    for (qsizetype i = 2; i < typeLines.size(); ++i) {
        const QString &line = typeLines.at(i);
        for (int deviceClass = 1; deviceClass <= 4; ++deviceClass) {
            for (int n = DeviceTypeList::classPlaces(line, deviceClass); n > 0; --n)
                typeCombos[deviceClass - 1]->addItem(line, DeviceTypeList::deviceName(line));
        }
    }

    for (QDateTimeEdit *edit : {ui->dateTimeEdit_1, ui->dateTimeEdit_2}) {
        // The digits of the C locale whatever the system's; the calendar
        // keeps the system's names of months and days.
        auto *calendar = new QCalendarWidget(edit);
        calendar->setLocale(locale());
        calendar->setFirstDayOfWeek(Qt::Monday);
        edit->setLocale(QLocale::c());
        edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
        edit->setCalendarPopup(true);
        edit->setCalendarWidget(calendar);
    }

    connect(ui->but, &QPushButton::clicked, this, &logWidget::button_slot);
    connect(ui->clr_but, &QPushButton::clicked, this, &logWidget::clr_log);
    connect(ui->close, &QPushButton::clicked, this, &logWidget::close_log);
    connect(ui->pushButton, &QPushButton::clicked, this, &logWidget::slot_export);
}

logWidget::~logWidget()
{
    delete ui;
}

JournalFilter logWidget::buildFilter() const
{
    QStringList conditions;
    JournalFilter filter;

    if (ui->checkBox_ch->isChecked() && ui->comboBox_ch->currentIndex() > 0) {
        conditions << QStringLiteral("channel = ?");
        filter.values << ui->comboBox_ch->currentData(ChannelRole).toInt();
    }
    if (ui->checkBox_net->isChecked() && ui->comboBox_net->currentIndex() > 0) {
        const QString text = ui->comboBox_net->currentText();
        if (ui->comboBox_net->currentData(SubstringRole).toBool()) {
            // None of these texts holds a LIKE wildcard.
            conditions << QStringLiteral("signal LIKE ?");
            filter.values << QLatin1Char('%') + text + QLatin1Char('%');
        } else {
            conditions << QStringLiteral("signal = ?");
            filter.values << text;
        }
    }
    if (ui->checkBox_date->isChecked()) {
        conditions << QStringLiteral("time >= ? AND time <= ?");
        filter.values << log_db::timeText(ui->dateTimeEdit_1->dateTime())
                      << log_db::timeText(ui->dateTimeEdit_2->dateTime());
    }

    const QCheckBox *const classBoxes[] = {ui->checkBox_0, ui->checkBox_1, ui->checkBox_2, ui->checkBox_3,
                                           ui->checkBox_4};
    const QComboBox *const typeCombos[] = {nullptr, ui->comboBox_1, ui->comboBox_2, ui->comboBox_3, ui->comboBox_4};
    QStringList alternatives;
    for (int deviceClass = 0; deviceClass <= 4; ++deviceClass) {
        if (!classBoxes[deviceClass]->isChecked())
            continue;
        const QComboBox *types = typeCombos[deviceClass];
        if (types && types->currentIndex() > 0) {
            alternatives << QStringLiteral("(class = ? AND name = ?)");
            filter.values << deviceClass << types->currentData(DeviceNameRole).toString();
        } else {
            alternatives << QStringLiteral("class = ?");
            filter.values << deviceClass;
        }
    }
    if (!alternatives.isEmpty())
        conditions << QLatin1Char('(') + alternatives.join(QLatin1String(" OR ")) + QLatin1Char(')');

    // A NULL level fails the comparison too.
    if (ui->chckBx_lvl->isChecked())
        conditions << QStringLiteral("level<>0");
    // Noise and level-difference lines are hidden unless asked for.
    if (!ui->chckBx_Noize->isChecked())
        conditions << QStringLiteral("signal NOT LIKE 'Помеха %' AND signal NOT LIKE 'Разница: %'");

    filter.condition = conditions.join(QLatin1String(" AND "));
    return filter;
}

void logWidget::discardModel()
{
    QAbstractItemModel *model = view->model();
    view->setModel(nullptr);
    // The journal made it and keeps a guarded pointer only.
    delete model;
    shownModel = nullptr;
    shownFilter = JournalFilter();
}

void logWidget::button_slot()
{
    const JournalFilter filter = buildFilter();
    log_db *store = journal ? journal() : nullptr;
    if (!store) {
        discardModel();
        return;
    }
    // The store discards the table's model itself, once the new one is in
    // place: the table is set up once per load, not emptied first.
    store->showRecords(view, viewColumns, filter);
    shownModel = view->model();
    shownFilter = filter;
    view->setColumnWidth(signalColumn, signalColumnWidth);
}

void logWidget::clr_log()
{
    // The table lets go of the journal first: a reader still in the middle
    // of its rows would hold off the delete of a journal in rollback mode.
    discardModel();
    log_db *store = journal ? journal() : nullptr;
    const QString error = store ? store->clearRecords() : tr("Database is not open");
    if (!error.isEmpty())
        QMessageBox::critical(this, tr("Database Error"), error, QMessageBox::Yes);
}

void logWidget::close_log()
{
    discardModel();
}

void logWidget::slot_log_clicked()
{
    presetDateRange(QDateTime::currentDateTime());
}

void logWidget::presetDateRange(const QDateTime &now)
{
    ui->dateTimeEdit_2->setDateTime(now);
    ui->dateTimeEdit_1->setDate(now.date().addDays(-1));
}

QString logWidget::exportText(QIODevice &out)
{
    return writeExport(out, JournalExport::Text);
}

QString logWidget::exportHtml(QIODevice &out)
{
    return writeExport(out, JournalExport::Html);
}

QString logWidget::writeExport(QIODevice &out, JournalExport::Format format)
{
    // Every piece is written whole or the export fails: a short write of
    // the last rows would otherwise go unseen.
    JournalExport exporter(format);
    QString writeError = SavedFile::put(out, exporter.head());
    if (!writeError.isEmpty())
        return writeError;
    if (shownModel) {
        log_db *store = journal ? journal() : nullptr;
        if (!store)
            return tr("Database is not open");
        // The rows are turned into text beside the reading; the text goes
        // out a batch at a time, each piece whole.
        ExportFormatter formatter(exporter, exportedColumns);
        const QSqlError readError = store->readRecords(exportColumns, shownFilter, [&](const JournalRecord &row) {
            QVariant *cells = formatter.nextRow();
            // The row's texts come as bytes; they are copied to room the
            // formatter keeps with the row, not each to a buffer of its own.
            QByteArrayView texts[exportedColumns];
            bool isText[exportedColumns] = {};
            qsizetype textBytes = 0;
            for (int column = 0; column < exportedColumns; ++column) {
                if ((isText[column] = row.blob(column, &texts[column])))
                    textBytes += texts[column].size();
                else
                    cells[column] = row.value(column);
            }
            char *at = formatter.rowBytes(textBytes);
            for (int column = 0; column < exportedColumns; ++column) {
                if (!isText[column])
                    continue;
                const qsizetype size = texts[column].size();
                if (size > 0)
                    std::memcpy(at, texts[column].data(), size_t(size));
                cells[column] = QByteArray::fromRawData(at, size);
                at += size;
            }
            if (const int kinds = row.value(exportedColumns).toInt()) {
                for (const auto &text : textColumns) {
                    QVariant &cell = cells[text.column];
                    if (kinds & text.blobBit)
                        cell = QString::fromUtf8(cell.toByteArray());
                    else if ((kinds & (utf16LittleEndian | utf16BigEndian)) && cell.typeId() == QMetaType::QByteArray)
                        cell = fromStoredUtf16(cell.toByteArray(), kinds & utf16BigEndian);
                }
            }
            const QByteArray text = formatter.takeText();
            if (text.isEmpty())
                return true;
            writeError = SavedFile::put(out, text);
            return writeError.isEmpty();
        });
        if (!writeError.isEmpty())
            return writeError;
        if (readError.type() != QSqlError::NoError)
            return readError.text();
        writeError = SavedFile::put(out, formatter.finish());
        if (!writeError.isEmpty())
            return writeError;
    }
    return SavedFile::put(out, exporter.tail());
}

void logWidget::exportFailed(const QString &name, const QString &reason)
{
    QMessageBox box(QMessageBox::Critical, tr("Ошибка"), tr("Ошибка сохранения в указанный файл"), QMessageBox::Yes,
                    this);
    box.setInformativeText(QDir::toNativeSeparators(name) + QLatin1Char('\n') + reason);
    box.exec();
}

void logWidget::slot_export()
{
    const QString name = QFileDialog::getSaveFileName(this, tr("Export"), QString(),
                                                      tr("html file *.html ;; text file *.txt"));
    if (name.isEmpty())
        return;
    // On the lowered name, so that its case does not matter. The dot is a
    // dot: "журналtxt" has no suffix and gets no export.
    static const QRegularExpression supported(QRegularExpression::anchoredPattern(QStringLiteral(".*\\.(txt|html)")));
    const QRegularExpressionMatch match = supported.match(name.toLower());
    if (!match.hasMatch()) {
        QMessageBox::critical(this, tr("Ошибка"), tr("Данный тип файлов не поддерживается!"), QMessageBox::Ok);
        return;
    }

    // Written over, the journal in use (or its -wal or -shm) would be no
    // database any more, and every later event would be lost.
    const log_db *store = journal ? journal() : nullptr;
    if (store && JournalFile::isPartOfJournal(name, store->fileName())) {
        exportFailed(name, tr("это файл журнала событий, который сейчас ведётся: %1")
                               .arg(QDir::toNativeSeparators(store->fileName())));
        return;
    }

    // The old file stays whole until the new one is complete: an export
    // that fails halfway (a full disk, an unreadable journal) leaves it.
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly)) {
        exportFailed(name, file.errorString());
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString written = match.captured(1) == QLatin1String("txt") ? exportText(file) : exportHtml(file);
    const QString error = SavedFile::finish(file, written);
    QApplication::restoreOverrideCursor();
    if (!error.isEmpty())
        exportFailed(name, error);
}
