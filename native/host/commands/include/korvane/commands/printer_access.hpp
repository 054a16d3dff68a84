#pragma once

// The dispatcher's printer access over the printer layer (native/printers).

#include <korvane/commands/dispatcher.hpp>
#include <korvane/printers/spooler.hpp>

namespace korvane::commands {

// Printer access over `spooler`, which must outlive the returned functions.
// Every call enumerates the printers anew.
PrinterAccess printer_access(printers::Spooler& spooler);

// Printer access over this platform's spooler (CUPS on Linux, the Windows
// spooler on Windows).
PrinterAccess platform_printer_access();

}
