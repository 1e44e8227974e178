#include "app/terminationsignals.h"

// No signals to watch on this system: the window's close button and the
// system's own way of ending a windowed program close it.
TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
}

TerminationSignals::~TerminationSignals() = default;

void TerminationSignals::readSignal()
{
}
