#pragma once

#include <QString>

// A property that fails ends the run as a crash does, so that libFuzzer keeps the input that broke it.
void check(bool holds, const char *property, const QString &context = {});
