#ifndef TESTWAITS_H
#define TESTWAITS_H

// The one limit of every wait for a condition in the suite. A passing test
// never waits for it: it only bounds how long a failing one takes, so it is
// generous enough for a machine shared with other work.
constexpr int ConditionWaitMs = 30000;

#endif // TESTWAITS_H
