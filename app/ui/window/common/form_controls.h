#pragma once

#include <QAbstractButton>
#include <QWidget>
#include <functional>

#include "shared/views/layout_pieces.h"

class QTimeEdit;
class QToolButton;

namespace avrine {

// An on/off switch: a rounded track in the accent colour while on, with a round knob. Checkable, reached
// by the keyboard (Space toggles it) and spoken as a check box with its accessible name.
class ToggleSwitch final : public QAbstractButton {
 public:
  explicit ToggleSwitch(QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// An on/off setting as a row: its title (and, when given, a secondary line under it) leading, the switch
// trailing. The switch is spoken with the title as its name. While the switch cannot be changed the title
// dims to a level that still reads.
class SwitchRow final : public QWidget {
 public:
  SwitchRow(const QString& title, const QString& subtitle, views::TextStyle titleStyle = views::TextStyle::body,
            QWidget* parent = nullptr);
  ToggleSwitch* toggle() const { return toggle_; }
  views::Text* title() const { return title_; }
  void setSwitchEnabled(bool enabled);

 private:
  views::Text* title_;
  ToggleSwitch* toggle_;
};

// A day of a week's choice: a small rounded button with the day's letter, filled with the accent colour
// while chosen and outlined while not, so that the chosen days stand out in either palette.
class DayToggle final : public QAbstractButton {
 public:
  explicit DayToggle(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {28, 24}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A stepper: a minus and a plus button that move a whole value through a range by a step; what the value
// means is written beside it by its row. The buttons dim at the ends of the range.
class Stepper final : public QWidget {
 public:
  Stepper(int minimum, int maximum, int step, QWidget* parent = nullptr);
  int value() const { return value_; }
  // Shows `value` without calling back.
  void setValue(int value);
  // Called with the new value when the user steps.
  void onChange(std::function<void(int)> handler) { handler_ = std::move(handler); }
  QToolButton* minusButton() const { return minus_; }
  QToolButton* plusButton() const { return plus_; }

 private:
  void stepBy(int direction);
  void refreshButtons();
  int minimum_, maximum_, step_;
  int value_;
  QToolButton* minus_;
  QToolButton* plus_;
  std::function<void(int)> handler_;
};

// A time of day (hours and minutes) in a field, with a stepper's minus and plus beside it, as every other
// stepped value has: they step the part of the time the cursor is in (the hours until the minutes are
// chosen), as the arrow keys do, and wrap around midnight. Typing in the field works as in any time field.
class TimeField final : public QWidget {
 public:
  explicit TimeField(QWidget* parent = nullptr);
  QTimeEdit* edit() const { return edit_; }
  QToolButton* minusButton() const { return minus_; }
  QToolButton* plusButton() const { return plus_; }

 private:
  QTimeEdit* edit_;
  QToolButton* minus_;
  QToolButton* plus_;
};

}  // namespace avrine
