#include "app/ui/window/settings/settings_form.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

namespace avrine::settings_form {

using views::qs;

QVBoxLayout* section(QVBoxLayout* form, const std::string& title) {
  auto* box = new QGroupBox(title.empty() ? QString() : qs(title));
  auto* rows = new QVBoxLayout(box);
  rows->setSpacing(8);
  rows->setContentsMargins(12, 12, 12, 12);
  form->addWidget(box);
  return rows;
}

views::Text* caption(const std::string& text) {
  auto* c = new views::Text(qs(text), views::TextStyle::caption);
  c->setLevel(views::Level::secondary);
  c->setWordWrap(true);
  return c;
}

QHBoxLayout* labelled(QVBoxLayout* rows, const std::string& label, QWidget* control, QLabel** labelOut) {
  auto* line = new QHBoxLayout;
  auto* l = new QLabel(qs(label));
  l->setWordWrap(true);
  l->setBuddy(control);
  line->addWidget(l, 1);
  line->addWidget(control, 0);
  rows->addLayout(line);
  if (labelOut) *labelOut = l;
  return line;
}

QWidget* formPage(QVBoxLayout** form) {
  auto* page = new QWidget;
  *form = new QVBoxLayout(page);
  (*form)->setContentsMargins(0, kMargin, 0, kMargin);
  (*form)->setSpacing(12);
  return page;
}

QCheckBox* switchRow(QVBoxLayout* rows, const std::string& label, Setting<bool>& setting, const char* name,
                     bool enabled) {
  auto* box = new QCheckBox(qs(label));
  box->setObjectName(QString::fromLatin1(name));
  box->setChecked(setting.value());
  box->setEnabled(enabled);
  QObject::connect(box, &QCheckBox::toggled, box, [&setting](bool on) { setting.set(on); });
  rows->addWidget(box);
  return box;
}

QCheckBox* switchRow(QVBoxLayout* rows, const std::string& label, const std::string& subtitle, Setting<bool>& setting,
                     const char* name) {
  auto* box = switchRow(rows, label, setting, name);
  auto* sub = caption(subtitle);
  sub->setContentsMargins(box->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 6, 0, 0, 0);
  rows->addWidget(sub);
  box->setAccessibleDescription(qs(subtitle));
  return box;
}

}  // namespace avrine::settings_form
