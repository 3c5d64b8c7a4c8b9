#pragma once

#include <QFrame>
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>

#include "app/ui/menubar/panel/panel_content.h"
#include "platform/defaults/defaults.h"
#include "shared/views/layout_pieces.h"

class QAbstractButton;
class QLayout;
class QVBoxLayout;

namespace avrine {

// The panel's card: its content 12 inside a rounded panel of the palette.
class PanelCard : public QFrame {
 public:
  explicit PanelCard(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The panel's circular icon button: a symbol on a circle that brightens under the pointer; its title
// is its tooltip and spoken name.
class PanelIconButton : public QWidget {
 public:
  PanelIconButton(const std::string& title, const std::string& systemImage, std::function<void()> action,
                  QWidget* parent = nullptr);
  QSize sizeHint() const override { return {30, 30}; }
  void click();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::string systemImage_;
  std::function<void()> action_;
  bool hovering_ = false;
};

// A collapsible section of the panel: a title with a disclosure chevron over its content, on a card;
// its expanded state lives in the defaults under `key`, so the panel reopens with the same sections open.
class PanelSection : public PanelCard {
 public:
  PanelSection(const std::string& title, Defaults& defaults, std::string key, bool expandedByDefault,
               QWidget* parent = nullptr);
  void setTitle(const std::string& title);
  bool expanded() const;
  void setExpanded(bool expanded);
  QVBoxLayout* body() const { return body_; }
  QAbstractButton* header() const { return header_; }
  std::function<void(bool)> onToggle;

 private:
  Defaults& defaults_;
  std::string key_;
  bool default_;
  QAbstractButton* header_;
  QWidget* content_;
  QVBoxLayout* body_;
};

// What the panel's sections build their rows from.
namespace panel_pieces {

inline constexpr int kPad = PanelContent::kSpacing;

QString lz(std::string_view key);
// Takes every item out of the layout and lets its widgets go.
void clear(QLayout* layout);
views::Text* secondaryText(const std::string& text, views::TextStyle style);
views::SymbolLabel* row(const std::string& symbol, const std::string& text);

}  // namespace panel_pieces

}  // namespace avrine
