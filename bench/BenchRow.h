#pragma once
// One line per measured figure for bench/run.sh, which collects them into its table:
//   row|NAME|FIGURE|REFERENCE|OP|TARGET|UNIT|WHAT
// FIGURE and REFERENCE are measured in the same run on the same input; their ratio is held
// against TARGET with OP ("<=" for costs, ">=" for throughputs).
#include <cstdio>

inline void PrintBenchRow(const char* name, double figure, double reference, const char* op,
                          double target, const char* unit, const char* what)
{
    std::printf("row|%s|%.6g|%.6g|%s|%.6g|%s|%s\n", name, figure, reference, op, target, unit,
                what);
    std::fflush(stdout);
}

// A figure held against a fixed limit rather than a ratio:
//   abs|NAME|FIGURE|REFERENCE|OP|TARGET|UNIT|WHAT
// REFERENCE is what the figure is set beside (a negative value: none); FIGURE itself is held
// against TARGET with OP.
inline void PrintBenchLimit(const char* name, double figure, double reference, const char* op,
                            double target, const char* unit, const char* what)
{
    std::printf("abs|%s|%.6g|%.6g|%s|%.6g|%s|%s\n", name, figure, reference, op, target, unit,
                what);
    std::fflush(stdout);
}
