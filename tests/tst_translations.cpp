// Qt's own texts under a Russian system locale (CTest runs this test with
// LANG, LC_ALL and LANGUAGE set to Russian): the buttons and labels of a
// file dialog and the Yes/No of a message box once Qt's translation is
// installed, and the buttons of the boxes the program shows at start.
// Skipped where the system has no Russian translation of Qt.
#include "app/entry.h"

#include "connectiondialog.h"
#include "modaldriver.h"
#include "programenvironment.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <QtTest>

using namespace ConnectionDialog;

namespace {

bool haveRussianQt()
{
    return QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_ru.qm"));
}

QString plain(QString text)
{
    return text.remove(QLatin1Char('&'));
}

} // namespace

class tst_Translations : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void standardDialogsSpeakRussian();
    void boxesAtStartSpeakRussian();
};

void tst_Translations::initTestCase()
{
    QVERIFY2(QLocale::system().language() == QLocale::Russian, qPrintable(QLocale::system().name()));
    if (!haveRussianQt())
        QSKIP("the system has no Russian translation of Qt (qtbase_ru.qm)");
}

void tst_Translations::standardDialogsSpeakRussian()
{
    QTranslator translator;
    QVERIFY(installQtTranslation(*QCoreApplication::instance(), translator));

    QMessageBox box(QMessageBox::Question, QStringLiteral("Вопрос"), QStringLiteral("Удалить?"),
                    QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(plain(box.button(QMessageBox::Yes)->text()), QStringLiteral("Да"));
    QCOMPARE(plain(box.button(QMessageBox::No)->text()), QStringLiteral("Нет"));

    QFileDialog dialog(nullptr, QStringLiteral("Export"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    auto *buttons = dialog.findChild<QDialogButtonBox *>();
    QVERIFY(buttons);
    QCOMPARE(plain(buttons->button(QDialogButtonBox::Save)->text()), QStringLiteral("Сохранить"));
    QCOMPARE(plain(buttons->button(QDialogButtonBox::Cancel)->text()), QStringLiteral("Отмена"));
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("lookInLabel"))->text(), QStringLiteral("Перейти к:"));
    QCOMPARE(plain(dialog.findChild<QLabel *>(QStringLiteral("fileNameLabel"))->text()), QStringLiteral("Имя файла:"));

    QCoreApplication::removeTranslator(&translator);
    // Without it Qt speaks English again: the texts above were Qt's own.
    QMessageBox english(QMessageBox::Question, QString(), QString(), QMessageBox::Yes);
    QCOMPARE(plain(english.button(QMessageBox::Yes)->text()), QStringLiteral("Yes"));
}

void tst_Translations::boxesAtStartSpeakRussian()
{
    ProgramEnvironment env;
    ModalDriver driver;
    QStringList seen;
    driver.then([&seen](QWidget *w) {
        if (!isConnectionDialog(w))
            return false;
        auto *buttons = child<QDialogButtonBox>(w, "buttonBox");
        seen << plain(buttons->button(QDialogButtonBox::Ok)->text())
             << plain(buttons->button(QDialogButtonBox::Cancel)->text());
        pressButton(w, QDialogButtonBox::Cancel);
        return true;
    });
    driver.then([&seen](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box)
            return false;
        seen << plain(box->button(QMessageBox::Ok)->text());
        box->button(QMessageBox::Ok)->click();
        return true;
    });
    QCOMPARE(runConfigurator(*qobject_cast<QApplication *>(QCoreApplication::instance())), 0);
    QVERIFY(driver.finished());
    // "OK" is "OK" in Russian too; the cancel button shows the translation.
    QCOMPARE(seen, (QStringList{"OK", "Отмена", "OK"}));
}

QTEST_MAIN(tst_Translations)
#include "tst_translations.moc"
