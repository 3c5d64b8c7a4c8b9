#pragma once

#include <string>

#include "app/charge/charge_restore.h"

namespace avrine {

// The alert's text under "Quit Avrine?": with charge control on, it also says what the battery goes back
// to (`restore`) once Avrine has quit.
std::string quitInformativeText(bool chargeControlOn, const ChargeRestore& restore);

// Asks "Quit Avrine?" in a modal alert; true when the user chose Quit.
bool confirmQuit(bool chargeControlOn, const ChargeRestore& restore = {});

}  // namespace avrine
