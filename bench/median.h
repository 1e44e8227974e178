#ifndef BENCH_MEDIAN_H
#define BENCH_MEDIAN_H

#include <QList>

#include <algorithm>

// The middle of a benchmark's turns: one slow turn on a shared machine
// does not move it.
inline double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

#endif // BENCH_MEDIAN_H
