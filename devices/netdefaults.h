#ifndef NETDEFAULTS_H
#define NETDEFAULTS_H

// Default radio network values the main window keeps and hands to the
// configuration page: network number, letter, sessions per control period
// and session-period code (1-based index into the period texts).
struct NetDefaults {
    int net = 0;
    int lit = 0;
    int ns = 5;
    int ps = 2;
};

#endif // NETDEFAULTS_H
