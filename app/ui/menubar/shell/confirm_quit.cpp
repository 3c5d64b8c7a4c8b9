/*
 * Composes the text under the quit question from the charge control state and runs the question as
 * a blocking message box. The caller gets a plain yes or no and does the quitting itself.
 */
#include "app/ui/menubar/shell/confirm_quit.h"

#include <QMessageBox>
#include <QPushButton>

#include "shared/l10n/l10n.h"

namespace avrine {

std::string quitInformativeText(bool chargeControlOn, const ChargeRestore& restore) {
  if (!chargeControlOn) return L10n::tr("The tray estimate and alerts stop until you open Avrine again.");
  // The helper puts back what it found as the app quits, not only once the app is opened again.
  return L10n::tr("The tray estimate and alerts stop until you open Avrine again. Charging goes back at once: %@.",
                  {restoredChargingText(restore)});
}

bool confirmQuit(bool chargeControlOn, const ChargeRestore& restore) {
  QMessageBox box;
  box.setIcon(QMessageBox::Question);
  box.setText(QString::fromStdString(L10n::tr("Quit Avrine?")));
  box.setInformativeText(QString::fromStdString(quitInformativeText(chargeControlOn, restore)));
  QPushButton* quit = box.addButton(QString::fromStdString(L10n::tr("Quit")), QMessageBox::AcceptRole);
  box.addButton(QString::fromStdString(L10n::tr("Cancel")), QMessageBox::RejectRole);
  // Return confirms the quit, because the Quit button is the default one.
  box.setDefaultButton(quit);
  box.raise();
  box.activateWindow();
  box.exec();
  // Only a press of Quit gives true. Escape stands for the one button with the reject role, so it
  // answers like Cancel.
  return box.clickedButton() == quit;
}

}  // namespace avrine
