#ifndef LINKSETTINGS_H
#define LINKSETTINGS_H

#include <QtGlobal>

class Protocol;

// Process-wide link settings. The main window writes them while it is being
// built, before any other part of the program exists; everything that builds
// or reads frames reads them. GUI thread only.
extern Protocol *s_protocol;      // the current codec
extern Protocol *s_protocol_485;  // the RS-485 codec
extern quint8 s_head_byte;        // frame byte 1 of every request
extern quint8 s_global_addr;      // frame byte 2: the bus address
extern int s_num_com_byte;        // index of the command byte in a request
extern int s_num_c_com_byte;      // index of the status byte in an answer
extern int s_num_flag_byte;       // index of the flag byte
extern int s_frame_mode;          // receive framing; 1 is the only mode
extern bool s_sniffer_mode;       // listen only: nothing is written to the line

#endif // LINKSETTINGS_H
