/*
 * Start values of the shared link settings; both codec pointers begin null.
 */
#include "link/linksettings.h"

Protocol *s_protocol = nullptr;
Protocol *s_protocol_485 = nullptr;
quint8 s_head_byte = 6;
quint8 s_global_addr = 1;
int s_num_com_byte = 5;
int s_num_c_com_byte = 5;
int s_num_flag_byte = 3;
int s_frame_mode = 1;
bool s_sniffer_mode = false;
