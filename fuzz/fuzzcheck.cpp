/*
 * Writes the broken property and its context, as UTF-8, to stderr, then aborts the process.
 */
#include "fuzzcheck.h"

#include <cstdio>
#include <cstdlib>

void check(bool holds, const char *property, const QString &context)
{
    if (holds)
        return;
    std::fprintf(stderr, "\nProperty broken: %s\n  with: %s\n", property, context.toUtf8().constData());
    std::abort();
}
