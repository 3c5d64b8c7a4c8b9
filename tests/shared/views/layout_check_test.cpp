#include "shared/views/layout_check.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "shared/views/layout_pieces.h"
#include "tests/shared/views/views_test_support.h"

namespace avrine::views::test_layout_check {
namespace {

class LayoutCheckTest : public test::ViewsTest {};

bool mentions(const std::vector<std::string>& faults, const std::string& what) {
  for (const auto& f : faults)
    if (f.find(what) != std::string::npos) return true;
  return false;
}

// A small window with one of each fault, named so that the report says which: a label cut at its end,
// a wrapped text squeezed below its lines, a shrinking text cut by its ellipsis, a widget past the
// window's edge and a page that scrolls sideways. A sound window reports nothing.
TEST_F(LayoutCheckTest, FindsEachFaultAndNothingInASoundWindow) {
  QWidget window;
  window.resize(300, 200);
  auto* cut = new QLabel(QStringLiteral("A label far too long for the narrow room it was given"), &window);
  cut->setObjectName(QStringLiteral("cutLabel"));
  cut->setGeometry(0, 0, 80, 20);
  auto* squeezed = new Text(QStringLiteral("A wrapping text with several lines of words in it"), TextStyle::body, &window);
  squeezed->setObjectName(QStringLiteral("squeezed"));
  squeezed->setWordWrap(true);
  squeezed->setGeometry(0, 30, 80, 16);
  auto* fitting = new FittingText(QStringLiteral("Volle Geschwindigkeit"), textFont(TextStyle::body), 0.9, &window);
  fitting->setObjectName(QStringLiteral("fitting"));
  fitting->setGeometry(0, 60, 50, 20);
  auto* outside = new QWidget(&window);
  outside->setObjectName(QStringLiteral("outside"));
  outside->setGeometry(250, 90, 100, 20);
  auto* area = new QScrollArea(&window);
  area->setObjectName(QStringLiteral("area"));
  area->setGeometry(0, 120, 200, 60);
  auto* wide = new QWidget;
  wide->setMinimumSize(500, 40);
  area->setWidget(wide);
  window.show();
  QApplication::processEvents();

  const auto faults = LayoutCheck::faults(window);
  for (const char* name : {"cutLabel", "squeezed", "fitting", "outside", "area"})
    EXPECT_TRUE(mentions(faults, name)) << name;
  EXPECT_TRUE(mentions(faults, "scrolls sideways"));

  QWidget sound;
  auto* column = new QVBoxLayout(&sound);
  column->addWidget(new QLabel(QStringLiteral("Short")));
  auto* wrapped = new Text(QStringLiteral("A wrapping text with several lines of words in it"), TextStyle::body);
  wrapped->setWordWrap(true);
  column->addWidget(wrapped);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  auto* tall = new QWidget;
  tall->setMinimumHeight(400);
  scroll->setWidget(tall);
  column->addWidget(scroll);
  sound.resize(240, 300);
  sound.show();
  QApplication::processEvents();
  EXPECT_EQ(LayoutCheck::faults(sound), std::vector<std::string>{}) << "a page that scrolls up and down is sound";
}

}  // namespace
}  // namespace avrine::views::test_layout_check
