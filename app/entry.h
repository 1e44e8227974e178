#ifndef ENTRY_H
#define ENTRY_H

class QApplication;

// Loads the translation, builds the main window and, when a connection was
// chosen, shows it and runs the event loop. Returns the program's exit code.
int runConfigurator(QApplication &app);

#endif // ENTRY_H
