#include "app/ui/menubar/shell/confirm_quit.h"

#include <QMessageBox>
#include <QPushButton>

#include "shared/l10n/l10n.h"

namespace avrine {

bool confirmQuit(bool chargeControlOn) {
  QMessageBox box;
  box.setIcon(QMessageBox::Question);
  box.setText(QString::fromStdString(L10n::tr("Quit Avrine?")));
  box.setInformativeText(QString::fromStdString(
      chargeControlOn ? L10n::tr("The tray estimate and alerts stop, and your laptop goes back to charging to 100% "
                                 "until you open Avrine again.")
                      : L10n::tr("The tray estimate and alerts stop until you open Avrine again.")));
  QPushButton* quit = box.addButton(QString::fromStdString(L10n::tr("Quit")), QMessageBox::AcceptRole);
  box.addButton(QString::fromStdString(L10n::tr("Cancel")), QMessageBox::RejectRole);
  box.setDefaultButton(quit);
  box.raise();
  box.activateWindow();
  box.exec();
  return box.clickedButton() == quit;
}

}  // namespace avrine
