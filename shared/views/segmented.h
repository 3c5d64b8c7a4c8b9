#pragma once

#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QButtonGroup;

namespace avrine::views {

// One segment: its title or symbol on a rounded track; the chosen one filled with the accent and its
// text in the accent's own text colour, so it stands out in the light and the dark palette alike.
class SegmentButton : public QAbstractButton {
 public:
  SegmentButton(const QString& text, const std::string& symbol, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // The room left and right of the text or symbol together.
  void setPadding(int padding);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::string symbol_;
  bool hovered_ = false;
  int padding_;
};

// A row of exclusive segments, exactly one of them chosen, named for a screen reader. Tab reaches each
// segment, Space chooses it, and the arrow keys move the choice to the neighbour.
class Segmented : public QWidget {
 public:
  explicit Segmented(const QString& accessibleName, QWidget* parent = nullptr);
  // Appends a segment showing `text`, or the symbol `symbol` when the text is empty (the text is then
  // its accessible name only).
  SegmentButton* addSegment(const QString& text, const std::string& symbol = {});
  // Segments padded only as far as they need to keep apart, for a row with little room (this segment
  // and those added after).
  void setTight(bool tight);
  // Chooses the segment at `index` without calling onChosen.
  void setCurrent(int index);
  int current() const;
  const std::vector<QAbstractButton*>& segments() const { return segments_; }
  // Called with the index of a segment the user chose.
  std::function<void(int)> onChosen;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QButtonGroup* group_;
  std::vector<QAbstractButton*> segments_;
  bool tight_ = false;
};

}  // namespace avrine::views
