#ifndef LANTESTINTERFEICE_H
#define LANTESTINTERFEICE_H

#include <QByteArray>
#include <QScrollArea>
#include <QString>
#include <QStringList>

#include "link/localclock.h"

class QComboBox;
class QRadioButton;
class QTime;
class QTimer;

namespace Ui {
class LanTestInterfeice;
}

// What the console makes of the texts it is given: parameter bytes typed in
// hexadecimal, the lines of a command list, a one-line command file, the
// trace entry of a frame. Plain functions, so that a test needs no window.
namespace ConsoleText {

// The most data bytes one request carries.
constexpr int MaxDataBytes = 16;
// A command file longer than this is no command file.
constexpr int MaxCommandFileChars = 256;

// A byte typed in hexadecimal: one or two digits, "0x" before them
// allowed, either case. False, and *value untouched, for anything else:
// "1FF", "-1", "zz", "+5" and the empty field are no byte.
bool readByte(const QString &field, quint8 *value);
// The command byte of a list item: its first two characters, read as
// readByte() reads a field once blanks are taken off.
bool commandCode(const QString &item, quint8 *value);
// The value of a hexadecimal text, or -1 when it is none.
int hexValue(const QString &text);
// The fields of a parameter text, between runs of white space of any kind
// (the non-breaking space as well); blanks before, after or only blanks
// give no field.
QStringList paramFields(const QString &text);
// The data bytes of a parameter text, one per field. A field that is no
// byte gives none; its index among the fields goes to *badFields.
QByteArray paramBytes(const QString &text, QList<int> *badFields = nullptr);

// The items of a command list: every line without "//", in file order,
// empty lines included. *exists is false when there is no such file.
QStringList readCommandList(const QString &path, bool *exists = nullptr);

// The text the console searches a list for: the code in two lower-case
// hexadecimal digits and one blank ("7f ", "05 ").
QString searchText(int code);

// A command file: its command text (up to the first blank) and its
// parameter text (after it). Not usable when empty or longer than
// MaxCommandFileChars; refused, with the reason, when it is no text in UTF-8
// or Windows-1251: a zero byte, a control character other than tab and line
// ends, or a byte Windows-1251 has no character for.
struct CommandFile {
    bool usable = false;
    QString refusal;
    QString commandText;
    QString paramText;
};
// The head of a file as read and whether more followed it.
CommandFile parseCommandFile(const QByteArray &head, bool moreFollows);

// One trace entry: time "hh:mm:ss.zzz" and ">", a line break, then every
// byte as "0x" and lower-case hexadecimal digits without leading zeros,
// each followed by a blank.
QString traceEntry(const QTime &time, const QByteArray &frame);

} // namespace ConsoleText

// The service console on the "Команды" tab: raw device commands from class
// lists or one-line command files, sent as device frames through the
// current codec; every frame on the link shown as a hex trace; the command
// repeated after each answer; the listen-only switch.
class LanTestInterfeice : public QScrollArea
{
    Q_OBJECT
public:
    // The parent is the main window, whose signal_RecivePacket brings every
    // frame of the link.
    explicit LanTestInterfeice(QWidget *parent);
    ~LanTestInterfeice() override;

    // Makes the first item of the list whose text begins with `text` (case
    // ignored) current. False, and no item current, when none does.
    bool selectCommandItem(QComboBox *list, const QString &text);

    bool isRepeatTimerActive() const;
    int traceEntries() const { return traceCount; }
    bool isExtendedCommand() const { return extendedCommand; }
    // A frame waiting for the request in flight to be over.
    bool hasWaitingFrame() const { return !waitingFrame.isEmpty(); }

    // How long a request seen on the link may keep the console's own
    // frames waiting when no answer ends it: the monitor's answer time-out
    // and the quiet time after it.
    int lineBusyLimitMs = 1300;

    Ui::LanTestInterfeice *ui;

protected:
    void showEvent(QShowEvent *event) override;

signals:
    void signal_SendPacket(QByteArray frame);
    void signal_lastFileCommand(QString path);
    // A command file that is no text was not loaded: the text names the
    // file and says why.
    void signal_commandFileRefused(QString text);

public slots:
    void on_pushButton_Send_clicked();
    void on_lineEdit_Params_returnPressed();
    void slot_onTimer();
    void on_Data_Receiver(QByteArray frame);
    void slot_extraCommand(QString text);
    void on_comboBox_currentIndexChanged(int index);
    void on_pushButton_ClrList_clicked(bool checked = false);
    void on_checkBox_TimerOn_toggled(bool on);
    void on_checkBox_lti_SnifferMode(int state);

    // Loads a command file into the console (nothing is sent). True when
    // it selected a command to send.
    bool readLastComm(QString path);
    void on_radioButton_SYS_toggled(bool on);
    void on_radioButton_Sens_toggled(bool on);
    void on_radioButton_Exec_toggled(bool on);
    void on_radioButton_Interf_toggled(bool on);
    void on_radioButton_TempSens_toggled(bool on);
    void on_pbOpenCommFile_clicked();
    void on_pbSaveComm_clicked();

private:
    // The command byte and data bytes of what is on screen, or the trace
    // line that says why nothing can be sent.
    QString requestData(quint8 *command, QByteArray *data) const;
    void loadList(const QString &path);
    // Ticks the class button and has the list it stands for loaded.
    void chooseClass(QRadioButton *button, const QString &path);
    void appendLine(const QString &text);
    // Lays the lines kept while the trace was out of sight out in it.
    void showHiddenLines();
    // Appends one block at the end of the trace, keeping it scrolled to the
    // end when it was there.
    void insertAtEnd(const QString &text);
    void clearTrace();
    // By value: the frame may be the waiting one, which is cleared first.
    void sendFrame(QByteArray frame);
    void sendWaitingFrame();
    void lineFree();

    QTimer *repeatTimer = nullptr;
    int traceCount = 0;
    // Trace lines that came while the trace was not on screen: kept and
    // laid out once it is shown, since laying out and shaping every frame's
    // text costs the window more than the frame itself. A frame is kept as
    // its bytes and the moment it was seen, and written out as text then.
    // Bounded like the trace: both are cleared together.
    struct HiddenLine {
        QString text;
        QTime time;
        QByteArray frame;
    };
    QList<HiddenLine> hiddenLines;
    void appendFrame(const QTime &time, const QByteArray &frame);
    LocalClock clock;
    bool extendedCommand = false;

    // A request seen on the link whose answer has not come yet: the
    // console's own frames wait for it, one request in flight at a time.
    bool lineBusy = false;
    QTimer *busyTimer = nullptr;
    QByteArray waitingFrame;
};

#endif // LANTESTINTERFEICE_H
