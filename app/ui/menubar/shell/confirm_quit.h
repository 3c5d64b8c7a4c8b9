#pragma once

namespace avrine {

// Asks "Quit Avrine?" in a modal alert; true when the user chose Quit. With charge control on, the alert
// says that the laptop goes back to charging to 100 % until Avrine is opened again.
bool confirmQuit(bool chargeControlOn);

}  // namespace avrine
