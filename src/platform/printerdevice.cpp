#include "printdevice.h"

#include <memory>

// Filled in with the QPrinter device of the printed cash book; until then there is no printer.
std::unique_ptr<PrintDevice> openDefaultPrinter()
{
    return nullptr;
}
