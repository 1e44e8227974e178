#include "tools/lantestinterfeice.h"
#include "ui_lantestinterfeice.h"

#include "link/linksettings.h"
#include "link/protocol.h"
#include "tools/savedfile.h"
#include "tools/textfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTime>
#include <QTimer>
#include <QUtf8StringView>

namespace {

const QString kSystemList = QStringLiteral("CMD_SYS.txt");
const QString kSensorList = QStringLiteral("CMD_USENS.txt");
const QString kActuatorList = QStringLiteral("CMD_UEXEC.txt");
const QString kInterfaceList = QStringLiteral("CMD_UINTERF.txt");
const QString kAnalogList = QStringLiteral("CMD_UTEMPSENS.txt");

constexpr int kSystemCommand = 0x7F;

// A command file is read this far at most: a text of 256 characters takes
// no more than 1024 bytes, so a file longer than this is too long anyway.
constexpr int kCommandFileReadBytes = 4 * ConsoleText::MaxCommandFileChars + 1;

} // namespace

namespace ConsoleText {

int hexValue(const QString &text)
{
    bool ok = false;
    const uint value = text.trimmed().toUInt(&ok, 16);
    if (!ok || value > 0x7FFFFFFF)
        return -1;
    return int(value);
}

bool readByte(const QString &field, quint8 *value)
{
    QStringView digits(field);
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits = digits.mid(2);
    // Checked digit by digit: toUInt() would take "+5", blanks around and
    // more digits than a byte holds.
    if (digits.isEmpty() || digits.size() > 2)
        return false;
    uint byte = 0;
    for (const QChar c : digits) {
        const char32_t u = c.unicode();
        uint digit = 0;
        if (u >= '0' && u <= '9')
            digit = u - '0';
        else if (u >= 'a' && u <= 'f')
            digit = u - 'a' + 10;
        else if (u >= 'A' && u <= 'F')
            digit = u - 'A' + 10;
        else
            return false;
        byte = byte * 16 + digit;
    }
    if (value)
        *value = quint8(byte);
    return true;
}

bool commandCode(const QString &item, quint8 *value)
{
    return readByte(item.left(2).trimmed(), value);
}

QStringList paramFields(const QString &text)
{
    // QChar::isSpace() knows every space of Unicode: a non-breaking space
    // pasted from a document separates two fields as a blank does.
    QStringList fields;
    QString field;
    for (const QChar c : text) {
        if (c.isSpace()) {
            if (!field.isEmpty())
                fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    if (!field.isEmpty())
        fields << field;
    return fields;
}

QByteArray paramBytes(const QString &text, QList<int> *badFields)
{
    QByteArray bytes;
    const QStringList fields = paramFields(text);
    for (int i = 0; i < fields.size(); ++i) {
        quint8 byte = 0;
        if (readByte(fields.at(i), &byte))
            bytes.append(char(byte));
        else if (badFields)
            badFields->append(i);
    }
    return bytes;
}

QStringList readCommandList(const QString &path, bool *exists)
{
    bool opened = false;
    const QStringList lines = TextFile::readLines(path, &opened);
    if (exists)
        *exists = opened;
    QStringList items;
    for (const QString &line : lines) {
        if (!line.contains(QLatin1String("//")))
            items << line;
    }
    return items;
}

QString searchText(int code)
{
    return QStringLiteral("%1 ").arg(code & 0xFF, 2, 16, QLatin1Char('0'));
}

CommandFile parseCommandFile(const QByteArray &head, bool moreFollows)
{
    CommandFile file;
    // A zero byte is never text here: a file in UTF-16 holds one in every
    // ASCII character, and what stood before it would be another command.
    const qsizetype zero = head.indexOf('\0');
    if (zero >= 0) {
        file.refusal = QCoreApplication::translate("LanTestInterfeice",
                                                   "в файле нулевой байт (байт %1): это не текст в кодировке "
                                                   "UTF-8 или Windows-1251")
                           .arg(zero + 1);
        return file;
    }
    if (moreFollows)
        return file;
    // UTF-8 only when every byte is: a character cut at the end makes it
    // Windows-1251, whose decoding stands the replacement character in for
    // the one byte it has no character for, 98.
    const bool windows1251 = !QUtf8StringView(head).isValidUtf8();
    const QString text = windows1251 ? TextFile::decodeWindows1251(head) : TextFile::decode(head);
    for (const QChar c : text) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            continue;
        if (windows1251 && c == QChar::ReplacementCharacter) {
            file.refusal = QCoreApplication::translate("LanTestInterfeice",
                                                       "в файле байт 98, которому в Windows-1251 нет знака: это не "
                                                       "текст в кодировке UTF-8 или Windows-1251");
            return file;
        }
        if (c.category() == QChar::Other_Control) {
            file.refusal = QCoreApplication::translate("LanTestInterfeice",
                                                       "в файле управляющий знак U+%1: это не текст в кодировке "
                                                       "UTF-8 или Windows-1251")
                               .arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0')));
            return file;
        }
    }
    if (text.isEmpty() || text.size() > MaxCommandFileChars)
        return file;
    file.usable = true;
    const int blank = text.indexOf(QLatin1Char(' '));
    if (blank < 0) {
        // A command alone: it has no parameters.
        file.commandText = text;
    } else {
        file.commandText = text.left(blank);
        file.paramText = text.mid(blank + 1);
    }
    return file;
}

QString traceEntry(const QTime &time, const QByteArray &frame)
{
    // Written digit by digit: it runs for every frame on the link, and a
    // format string is parsed anew at every use.
    static const char digits[] = "0123456789abcdef";
    QString entry;
    entry.reserve(14 + 5 * int(frame.size()));
    if (time.isValid()) {
        appendTimeOfDay(entry, time);
        entry += QLatin1Char('.');
        appendDigits(entry, time.msec(), 3);
    }
    entry += QLatin1String(">\n");
    for (const char c : frame) {
        const quint8 b = quint8(c);
        entry += QLatin1String("0x");
        if (b > 0x0F)
            entry += QLatin1Char(digits[b >> 4]);
        entry += QLatin1Char(digits[b & 0x0F]);
        entry += QLatin1Char(' ');
    }
    return entry;
}

} // namespace ConsoleText

LanTestInterfeice::LanTestInterfeice(QWidget *parent)
    : QScrollArea(parent)
    , ui(new Ui::LanTestInterfeice)
{
    auto *page = new QWidget;
    ui->setupUi(page);
    setWidget(page);
    setWidgetResizable(true);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);

    ui->checkBox_b1->hide();
    ui->comboBox_2->hide();
    bool found = false;
    const QStringList subCommands = ConsoleText::readCommandList(kSensorList, &found);
    if (found)
        ui->comboBox_2->addItems(subCommands);
    else
        ui->comboBox_2->addItem(QStringLiteral("File not found"));
    // The protocol choice stays hidden: the RS-485 codec is the only one.
    ui->checkBox_ToLog->hide();
    ui->groupBox_Protocol->hide();
    ui->radioButton_protTalvo->hide();

    repeatTimer = new QTimer(this);
    connect(repeatTimer, &QTimer::timeout, this, &LanTestInterfeice::slot_onTimer);
    busyTimer = new QTimer(this);
    busyTimer->setSingleShot(true);
    connect(busyTimer, &QTimer::timeout, this, &LanTestInterfeice::lineFree);

    // The form sits on a page of the scroll area, so nothing connects by
    // name: every connection is made here.
    connect(ui->pushButton_Send, &QPushButton::clicked, this, &LanTestInterfeice::on_pushButton_Send_clicked);
    connect(ui->lineEdit_Params, &QLineEdit::returnPressed, this,
            &LanTestInterfeice::on_lineEdit_Params_returnPressed);
    connect(ui->comboBox, &QComboBox::currentIndexChanged, this, &LanTestInterfeice::on_comboBox_currentIndexChanged);
    connect(ui->comboBox, &QComboBox::currentIndexChanged, this,
            [this](int index) { slot_extraCommand(ui->comboBox->itemText(index)); });
    connect(ui->pushButton_ClrList, &QPushButton::clicked, this, &LanTestInterfeice::on_pushButton_ClrList_clicked);
    connect(ui->checkBox_TimerOn, &QCheckBox::toggled, this, &LanTestInterfeice::on_checkBox_TimerOn_toggled);
    connect(ui->radioButton_SYS, &QRadioButton::toggled, this, &LanTestInterfeice::on_radioButton_SYS_toggled);
    connect(ui->radioButton_Sens, &QRadioButton::toggled, this, &LanTestInterfeice::on_radioButton_Sens_toggled);
    connect(ui->radioButton_Exec, &QRadioButton::toggled, this, &LanTestInterfeice::on_radioButton_Exec_toggled);
    connect(ui->radioButton_Interf, &QRadioButton::toggled, this, &LanTestInterfeice::on_radioButton_Interf_toggled);
    connect(ui->radioButton_TempSens, &QRadioButton::toggled, this,
            &LanTestInterfeice::on_radioButton_TempSens_toggled);
    connect(ui->pbOpenCommFile, &QPushButton::clicked, this, &LanTestInterfeice::on_pbOpenCommFile_clicked);
    connect(ui->pbSaveComm, &QPushButton::clicked, this, &LanTestInterfeice::on_pbSaveComm_clicked);

    ui->radioButton_SYS->setChecked(true);
    ui->checkBox_TimerOn->setChecked(false);
    ui->lti_SnifferModeCheckBox->setChecked(s_sniffer_mode);
    connect(ui->lti_SnifferModeCheckBox, &QCheckBox::stateChanged, this,
            &LanTestInterfeice::on_checkBox_lti_SnifferMode);

    // Frames on the link reach the console through the main window.
    connect(parent, SIGNAL(signal_RecivePacket(QByteArray)), this, SLOT(on_Data_Receiver(QByteArray)));
}

LanTestInterfeice::~LanTestInterfeice()
{
    delete ui;
}

bool LanTestInterfeice::isRepeatTimerActive() const
{
    return repeatTimer->isActive();
}

void LanTestInterfeice::appendLine(const QString &text)
{
    if (!ui->textEdit_msg->isVisible()) {
        hiddenLines.append(HiddenLine{text, QTime(), QByteArray()});
        return;
    }
    if (!hiddenLines.isEmpty())
        showHiddenLines();
    insertAtEnd(text);
}

void LanTestInterfeice::appendFrame(const QTime &time, const QByteArray &frame)
{
    if (!ui->textEdit_msg->isVisible()) {
        hiddenLines.append(HiddenLine{QString(), time, frame});
        return;
    }
    appendLine(ConsoleText::traceEntry(time, frame));
}

void LanTestInterfeice::insertAtEnd(const QString &text)
{
    // Inserted as plain text: a list item or a parameter text that looks
    // like markup is shown as typed.
    QScrollBar *bar = ui->textEdit_msg->verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    QTextCursor cursor(ui->textEdit_msg->document());
    cursor.movePosition(QTextCursor::End);
    if (!ui->textEdit_msg->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(text);
    if (atEnd)
        bar->setValue(bar->maximum());
}

void LanTestInterfeice::showHiddenLines()
{
    if (hiddenLines.isEmpty())
        return;
    QStringList lines;
    lines.reserve(hiddenLines.size());
    for (const HiddenLine &line : std::as_const(hiddenLines))
        lines.append(line.frame.isEmpty() ? line.text : ConsoleText::traceEntry(line.time, line.frame));
    hiddenLines.clear();
    const QString text = lines.join(QLatin1Char('\n'));
    // One insertion: the lines are laid out once, not line by line.
    insertAtEnd(text);
}

void LanTestInterfeice::clearTrace()
{
    hiddenLines.clear();
    ui->textEdit_msg->clear();
}

void LanTestInterfeice::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    showHiddenLines();
}

void LanTestInterfeice::on_pushButton_Send_clicked()
{
    const QString commandText = ui->comboBox->currentText();
    const QString params = ui->lineEdit_Params->text();
    appendLine(QStringLiteral("----------------"));
    appendLine(commandText);
    appendLine(params);

    repeatTimer->stop();
    quint8 command = 0;
    QByteArray data;
    // Whatever is not what the user picked and typed goes nowhere: a send
    // that would need a byte made up is refused, and the trace says why.
    const QString refusal = requestData(&command, &data);
    if (!refusal.isEmpty()) {
        // It takes the place of a frame still waiting, as a newer press does.
        waitingFrame.clear();
        appendLine(refusal);
        return;
    }
    quint8 flags = 0;
    if (ui->checkBox_b7->isChecked())
        flags |= 0x80;
    if (ui->checkBox_b1->isChecked())
        flags |= 0x01;
    const QByteArray frame = Frame::buildRequest(command, flags, data.constData(), int(data.size()));
    if (lineBusy && !s_sniffer_mode) {
        // Another request is in flight: its answer would be taken for this
        // one's. The newest frame waits for it to be over.
        waitingFrame = frame;
        return;
    }
    sendFrame(frame);
}

QString LanTestInterfeice::requestData(quint8 *command, QByteArray *data) const
{
    if (ui->comboBox->currentIndex() < 0)
        return tr("Не отправлено: команда не выбрана");
    const QString commandText = ui->comboBox->currentText();
    if (!ConsoleText::commandCode(commandText, command))
        return tr("Не отправлено: в строке «%1» нет кода команды").arg(commandText);
    if (extendedCommand) {
        const QString subText = ui->comboBox_2->currentText();
        quint8 sub = 0;
        if (ui->comboBox_2->currentIndex() < 0)
            return tr("Не отправлено: подкоманда не выбрана");
        if (!ConsoleText::commandCode(subText, &sub))
            return tr("Не отправлено: в строке «%1» нет кода подкоманды").arg(subText);
        data->append(char(sub));
    }
    const QString params = ui->lineEdit_Params->text();
    QList<int> bad;
    data->append(ConsoleText::paramBytes(params, &bad));
    if (!bad.isEmpty()) {
        const QStringList fields = ConsoleText::paramFields(params);
        QStringList named;
        for (const int i : std::as_const(bad))
            named << tr("поле %1 «%2»").arg(i + 1).arg(fields.at(i));
        return tr("Не отправлено: не байт в шестнадцатеричном виде: %1").arg(named.join(QStringLiteral(", ")));
    }
    // A frame carries 16 data bytes at most: a longer list is refused
    // rather than cut, so that no other command than the one typed goes out.
    if (data->size() > ConsoleText::MaxDataBytes)
        return tr("Не отправлено: больше %1 байт данных").arg(ConsoleText::MaxDataBytes);
    return QString();
}

void LanTestInterfeice::sendFrame(QByteArray frame)
{
    waitingFrame.clear();
    emit signal_SendPacket(frame);
    repeatTimer->stop();
}

void LanTestInterfeice::sendWaitingFrame()
{
    if (waitingFrame.isEmpty() || (lineBusy && !s_sniffer_mode))
        return;
    sendFrame(waitingFrame);
}

void LanTestInterfeice::lineFree()
{
    lineBusy = false;
    busyTimer->stop();
    if (!waitingFrame.isEmpty()) {
        // Not from inside the dispatch of the answer: every listener has
        // had it before the next request goes out.
        QMetaObject::invokeMethod(this, &LanTestInterfeice::sendWaitingFrame, Qt::QueuedConnection);
    }
}

void LanTestInterfeice::on_lineEdit_Params_returnPressed()
{
    on_pushButton_Send_clicked();
}

void LanTestInterfeice::slot_onTimer()
{
    if (ui->checkBox_TimerOn->isChecked())
        on_pushButton_Send_clicked();
}

void LanTestInterfeice::on_Data_Receiver(QByteArray frame)
{
    if (frame.isEmpty())
        return;
    ++traceCount;
    if (traceCount > 1000) {
        clearTrace();
        traceCount = 0;
    }
    appendFrame(clock.now().time(), frame);

    if (!s_protocol)
        return;
    if (s_protocol->isRequest(frame.constData())) {
        repeatTimer->stop();
        lineBusy = true;
        busyTimer->start(lineBusyLimitMs);
    } else if (s_protocol->isAnswer(frame.constData())) {
        lineFree();
        if (ui->checkBox_TimerOn->isChecked())
            repeatTimer->start();
    }
}

void LanTestInterfeice::slot_extraCommand(QString text)
{
    // A list file may write the code "7f" as well as "7F": a code is read,
    // never compared as text, here as in the file loading.
    quint8 code = 0;
    extendedCommand = ui->radioButton_SYS->isChecked() && ConsoleText::commandCode(text, &code)
                      && code == kSystemCommand;
    ui->comboBox_2->setVisible(extendedCommand);
}

void LanTestInterfeice::on_comboBox_currentIndexChanged(int)
{
    ui->lineEdit_Params->clear();
}

void LanTestInterfeice::on_pushButton_ClrList_clicked(bool)
{
    clearTrace();
}

void LanTestInterfeice::on_checkBox_TimerOn_toggled(bool on)
{
    if (on) {
        repeatTimer->setInterval(ui->spinBox_100ms->value() * 100);
        repeatTimer->start();
    } else {
        repeatTimer->stop();
    }
}

void LanTestInterfeice::on_checkBox_lti_SnifferMode(int state)
{
    s_sniffer_mode = (state == Qt::Checked);
}

void LanTestInterfeice::loadList(const QString &path)
{
    bool found = false;
    const QStringList items = ConsoleText::readCommandList(path, &found);
    if (!found)
        return;
    ui->comboBox->clear();
    ui->comboBox->addItems(items);
}

void LanTestInterfeice::chooseClass(QRadioButton *button, const QString &path)
{
    if (button->isChecked())
        loadList(path);
    else
        button->setChecked(true); // its toggled slot loads the list
}

void LanTestInterfeice::on_radioButton_SYS_toggled(bool on)
{
    if (on)
        loadList(kSystemList);
}

void LanTestInterfeice::on_radioButton_Sens_toggled(bool on)
{
    if (on)
        loadList(kSensorList);
}

void LanTestInterfeice::on_radioButton_Exec_toggled(bool on)
{
    if (on)
        loadList(kActuatorList);
}

void LanTestInterfeice::on_radioButton_Interf_toggled(bool on)
{
    if (on)
        loadList(kInterfaceList);
}

void LanTestInterfeice::on_radioButton_TempSens_toggled(bool on)
{
    if (on)
        loadList(kAnalogList);
}

bool LanTestInterfeice::selectCommandItem(QComboBox *list, const QString &text)
{
    // By the code at the start of the item, whatever case either writes
    // its hexadecimal letters in: a code further on in a description is no
    // command of that item.
    for (int i = 0; i < list->count(); ++i) {
        if (list->itemText(i).startsWith(text, Qt::CaseInsensitive)) {
            list->setCurrentIndex(i);
            return true;
        }
    }
    list->setCurrentIndex(-1);
    return false;
}

bool LanTestInterfeice::readLastComm(QString path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(kCommandFileReadBytes);
    const ConsoleText::CommandFile command = ConsoleText::parseCommandFile(head, !file.atEnd());
    if (!command.refusal.isEmpty()) {
        // Nothing of it is loaded: the console keeps what it showed.
        const QString text = tr("Файл команды не загружен: %1").arg(QDir::toNativeSeparators(path))
            + QLatin1Char('\n') + command.refusal;
        appendLine(text);
        emit signal_commandFileRefused(text);
        return false;
    }
    if (!command.usable)
        return false;

    // Read as a parameter field is: "+61", " 61" or "1FF" is no command.
    quint8 byte = 0;
    const int code = ConsoleText::readByte(command.commandText, &byte) ? byte : -1;
    bool selected = false;
    if (code == kSystemCommand) {
        const int width = int(command.commandText.size());
        const QString subText = command.paramText.left(width);
        chooseClass(ui->radioButton_SYS, kSystemList);
        quint8 sub = 0;
        if (ConsoleText::readByte(subText, &sub) && sub > 0
            && selectCommandItem(ui->comboBox, ConsoleText::searchText(code))) {
            // Loaded only when the item chosen is the one whose sub-command
            // list shows: otherwise the sub-command would not be sent.
            selected = extendedCommand && selectCommandItem(ui->comboBox_2, ConsoleText::searchText(sub));
            ui->lineEdit_Params->setText(command.paramText.mid(width + 1));
        } else {
            ui->comboBox->setCurrentIndex(-1);
        }
        // Not announced: the recent list keeps the files saved and the
        // files of the other classes.
        return selected;
    }

    if (code >= 0 && code <= 0xFF) {
        if (code <= 0x1F)
            chooseClass(ui->radioButton_Sens, kSensorList);
        else if (code <= 0x3F)
            chooseClass(ui->radioButton_Exec, kActuatorList);
        else if (code <= 0x5F)
            chooseClass(ui->radioButton_Interf, kInterfaceList);
        else if (code <= 0x7E)
            chooseClass(ui->radioButton_SYS, kSystemList);
        else if (code <= 0x9F)
            chooseClass(ui->radioButton_TempSens, kAnalogList);
        // 0xA0 and above: no class of its own; the list on show is searched.
        selected = selectCommandItem(ui->comboBox, ConsoleText::searchText(code));
        if (selected)
            ui->lineEdit_Params->setText(command.paramText);
    } else {
        // No command at all: nothing stays selected that the file did not name.
        ui->comboBox->setCurrentIndex(-1);
    }
    emit signal_lastFileCommand(path);
    return selected;
}

void LanTestInterfeice::on_pbOpenCommFile_clicked()
{
    readLastComm(QFileDialog::getOpenFileName(this, tr("Open"), QString(), QStringLiteral("*.txt")));
}

void LanTestInterfeice::on_pbSaveComm_clicked()
{
    const QString code = ui->comboBox->currentText().left(2);
    // The sub-command of 0x7F goes into the file as the first parameter,
    // where loading looks for it.
    QString params = ui->lineEdit_Params->text();
    if (extendedCommand)
        params = ui->comboBox_2->currentText().left(2) + QLatin1Char(' ') + params;
    const QString content = code + QLatin1Char(' ') + params;
    const QString proposed = QStringLiteral("script_command_") + code + params.left(2);

    QString name = QFileDialog::getSaveFileName(this, tr("Save"), proposed, QStringLiteral("*.txt"));
    if (name.isEmpty())
        return;
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".txt");
    // A file saved before under that name stays whole until the new one is.
    const QString failure = SavedFile::write(name, content.toUtf8());
    if (!failure.isEmpty()) {
        QMessageBox::critical(this, tr("Error"), name + QLatin1Char('\n') + failure, QMessageBox::Yes);
        return;
    }
    emit signal_lastFileCommand(name);
}
