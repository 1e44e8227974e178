#ifndef ENTRY_H
#define ENTRY_H

class QApplication;
class QCoreApplication;
class QTranslator;

// Loads the translation, builds the main window and, when a connection was
// chosen, shows it and runs the event loop. Returns the program's exit code.
int runConfigurator(QApplication &app);

// Loads Qt's own translation for the system's language into translator and
// installs it: the texts Qt itself shows (the file dialogs, the buttons of
// the boxes). False, and nothing installed, where there is none.
bool installQtTranslation(QCoreApplication &app, QTranslator &translator);

#endif // ENTRY_H
