/*
 * Drives a ChargingPage against the shell fixture's app container and checks what the user would
 * read, see and switch. Tests either write settings, charge status and errors into the container
 * and expect the page to follow, or click, drag and press keys on its widgets and expect the
 * stored settings to change. Battery readings come in through refresh, which a test calls itself.
 * The samples counter tells whether a change also asked for a sample. The consent sheet is tested
 * through the page and, for its texts, on its own.
 */
#include "app/ui/window/charging/charging_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimeEdit>
#include <QToolButton>
#include <QTextLayout>
#include <QWindow>
#include <set>

#include "app/ui/window/common/form_controls.h"
#include "shared/l10n/l10n.h"
#include "shared/views/view_style.h"
#include "tests/app/core/shell_test_support.h"
#include "tests/shared/views/views_test_support.h"

namespace avrine::test_charging_page {
namespace {

// The painting half of the charging page on a whole app shell, offscreen.
class ChargingPageTest : public test::ViewsTest, protected test::ShellFixture {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    app = makeContainer();
  }
  void TearDown() override {
    // The page works on the container's charge and settings objects, so it has to go first. The
    // pass of the event loop lets what its going left queued run while the container still exists.
    page.reset();
    QApplication::processEvents();
    app.reset();
    ViewsTest::TearDown();
  }

  ChargingPage& show(ChargeHardware hardware = {}) {
    // The callback counts instead of sampling. The reference returned below stays good until page
    // is replaced or TearDown resets it, so a test calls this once and keeps the result.
    page = std::make_unique<ChargingPage>(
        ChargingPageContext{app->charge(), app->settings(), loop, [this] { ++samples; }, std::move(hardware)});
    page->resize(800, 1400);
    page->show();
    QApplication::processEvents();
    return *page;
  }

  // The helper installed and running, and the user's consent given: every section is there.
  void allowChargeControl() {
    // enableHelper comes first because the refresh after it is what brings the helper's new state
    // into charge().
    enableHelper();
    app->charge().helper.refreshStatus();
    app->settings().chargeConsent.set(true);
  }

  static void press(QWidget* w, int key) {
    // The key goes straight to the widget, so it needs no focus, and is handled before sendEvent
    // returns. That is why the event can live on the stack. No release follows.
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &down);
  }

  std::unique_ptr<AppContainer> app;
  // Declared after app so that, even without TearDown, it would be destroyed before the container
  // it works on.
  std::unique_ptr<ChargingPage> page;
  // Times the page asked for a sample. Each test gets a new fixture object, so it starts from 0.
  int samples = 0;
};

TEST_F(ChargingPageTest, TheSectionsFollowTheHelper) {
  // No helper is installed yet, so a single section is expected, whatever the hardware offers.
  auto& p = show({true, "power-saver", "powerprofilesctl"});
  EXPECT_EQ(p.sectionTitles(), std::vector<QString>{"Charge Control"});
  EXPECT_EQ(p.helperButton()->text(), "Install…");
  EXPECT_GT(test::drawnPixels(test::render(p)), 500);

  p.helperButton()->click();
  EXPECT_EQ(app->charge().helper.status.value(), ServiceStatus::enabled);
  EXPECT_EQ(p.sectionTitles(), (std::vector<QString>{"Charge Control", "Limit", "Schedule", "Calibration", "Protection",
                                                     "Power Saver", "Charge light"}));
  ASSERT_TRUE(p.consentSheet()) << "installed without consent: the sheet comes up";
  press(p.consentSheet(), Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_FALSE(p.consentSheet());

  // Written to the settings rather than clicked, so this also shows that the page follows a change
  // made elsewhere. Schedule, Calibration and Top Up depend on charge control being on; Limit and
  // Protection stay usable without it.
  app->settings().charge.modify([](ChargeSettings& c) { c.enabled = false; });
  EXPECT_FALSE(p.sectionEnabled(ChargingContent::Section::schedule));
  EXPECT_FALSE(p.sectionEnabled(ChargingContent::Section::calibration));
  EXPECT_TRUE(p.sectionEnabled(ChargingContent::Section::limit));
  EXPECT_FALSE(p.topUpButton()->isEnabled()) << "the Top Up row is dimmed with charge control off";
  EXPECT_TRUE(p.sectionEnabled(ChargingContent::Section::protection));
  EXPECT_GT(test::drawnPixels(test::render(p)), 500);
}

// Asked for while its window is still hidden (the tray's Charge Control opens the window after): the sheet
// names that window as its own to the window manager and comes up above it, with the input, once it shows.
TEST_F(ChargingPageTest, TheSheetStaysOnTopOfAWindowShownAfterIt) {
  enableHelper();
  app->charge().helper.refreshStatus();
  // Off to begin with, so that the click below asks for charge control to be switched on, which is
  // what needs consent.
  app->settings().charge.modify([](ChargeSettings& c) { c.enabled = false; });
  // Built by hand because show() would make the page visible at once, and here the sheet has to be
  // asked for while its window is hidden.
  page = std::make_unique<ChargingPage>(
      ChargingPageContext{app->charge(), app->settings(), loop, [this] { ++samples; }, ChargeHardware{}});
  page->resize(800, 1000);
  page->chargeControlSwitch()->click();
  ConsentSheet* sheet = page->consentSheet();
  ASSERT_NE(sheet, nullptr);
  // Lets the sheet come up before its window does. Raising and activating the page afterwards is
  // what could put it above the sheet.
  QApplication::processEvents();
  page->show();
  page->raise();
  page->activateWindow();
  // Showing and activating windows queues further events, so one pass may not be enough for the
  // active window to settle.
  for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
  // A widget has no window handle until its native window exists, and the next line calls through
  // it.
  ASSERT_NE(sheet->windowHandle(), nullptr);
  EXPECT_EQ(sheet->windowHandle()->transientParent(), page->windowHandle());
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  EXPECT_EQ(QApplication::activeWindow(), sheet) << "the sheet, not its window, has the input";
  press(sheet, Qt::Key_Escape);
  QApplication::processEvents();
}

TEST_F(ChargingPageTest, TheSheetAnswersEscapeAndReturnOnceEach) {
  enableHelper();
  app->charge().helper.refreshStatus();
  app->settings().charge.modify([](ChargeSettings& c) { c.enabled = false; });
  auto& p = show();
  ASSERT_FALSE(p.consentSheet());

  // The click checks the switch, and the page unchecks it again while the sheet is open. The
  // stored setting stays off until Allow.
  p.chargeControlSwitch()->click();
  ASSERT_TRUE(p.consentSheet());
  EXPECT_FALSE(p.chargeControlSwitch()->isChecked()) << "springs back until consent is given";
  EXPECT_EQ(p.consentSheet()->width(), ConsentSheet::kWidth);
  EXPECT_GT(test::drawnPixels(test::render(*p.consentSheet())), 500);
  press(p.consentSheet(), Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_FALSE(p.consentSheet());
  EXPECT_FALSE(app->settings().chargeConsent.value());
  EXPECT_FALSE(app->settings().charge.value().enabled);
  EXPECT_EQ(samples, 0);

  p.chargeControlSwitch()->click();
  ASSERT_TRUE(p.consentSheet());
  // Sent to the button, not the sheet. Qt passes a key press on to the parent when a widget does
  // not accept it, so if button and sheet both acted on Return, Allow would run twice and samples
  // would be 2.
  press(p.consentSheet()->allowButton(), Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_FALSE(p.consentSheet());
  EXPECT_TRUE(app->settings().chargeConsent.value());
  EXPECT_TRUE(p.chargeControlSwitch()->isChecked());
  EXPECT_EQ(samples, 1) << "Allow ran once";
}

// The lines a word-wrapping label shows at its width.
QStringList wrappedLines(const QLabel& label) {
  // QLabel does not tell where it breaks its lines, so the same text is laid out again with the
  // label's font, wrap mode and width.
  QTextLayout layout(label.text(), label.font());
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  QStringList lines;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // The width must be set before the next createLine, since it decides how much text this line
    // takes and so where the next one starts. createLine returns an invalid line once the text is
    // used up, which ends the loop.
    line.setLineWidth(label.contentsRect().width());
    // A line's text includes the space it was broken at; trimming it leaves the last visible
    // character for the caller to check.
    lines << label.text().mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return lines;
}

TEST_F(ChargingPageTest, TheSheetWrapsSettingNamesWhole) {
  for (const char* locale : {"en_US", "de_DE"}) {
    SCOPED_TRACE(locale);
    // Set before the sheet is built, so that its texts are made in this language.
    L10n::setCurrentLocale(std::string(locale));
    ConsentSheet sheet({true, "power-saver", "powerprofilesctl"}, {}, {});
    sheet.show();
    QApplication::processEvents();
    // Counts the labels checked. Without it the test would pass with nothing examined if no text
    // contained the setting's name.
    int written = 0;
    for (const QLabel* label : sheet.findChildren<QLabel*>()) {
      if (!label->text().contains("charge_behaviour")) continue;
      ++written;
      const QStringList lines = wrappedLines(*label);
      // A value such as inhibit-charge may be broken after its hyphen, leaving "inhibit-" at the
      // end of one line and "charge" on the next. A hyphen at a line's end gives that away.
      for (const QString& line : lines) EXPECT_FALSE(line.endsWith('-')) << lines.join(" | ").toStdString();
    }
    EXPECT_EQ(written, 2) << "both charge_behaviour rows";
  }
  // The locale is shared by the whole process, so later tests would otherwise run in German. The
  // checks above are EXPECTs, which do not leave the test early, so this line is reached when they
  // fail.
  L10n::setCurrentLocale("en_US");
}

// The rows say in sentences what is written: every text of the sheet is set in the sheet's own family.
TEST_F(ChargingPageTest, TheSheetSetsItsProseInOneFamily) {
  ConsentSheet sheet({true, "power-saver", "powerprofilesctl"}, {}, {});
  // Just the family is compared; size and weight may differ between a heading and a row.
  const QString family = views::textFont(views::TextStyle::body).family();
  for (const QLabel* label : sheet.findChildren<QLabel*>()) {
    if (label->text().isEmpty()) continue;
    EXPECT_EQ(label->font().family(), family) << label->text().toStdString();
  }
}

TEST_F(ChargingPageTest, StatusHeldExplanationAndErrors) {
  allowChargeControl();
  auto& p = show();
  EXPECT_EQ(p.statusLineText(), "Starting…");

  PageData data;
  Reading r;
  r.osPercent = 84;
  data.reading = r;
  p.refresh(data, clock.now());
  // The explanation depends on the last reading and the status together: 84% is above a limit of
  // 70, so it shows. With 85 below, the same reading is under the limit and the text goes, without
  // another refresh.
  app->charge().status.set(ChargeControlStatus::held(70, 65));
  EXPECT_EQ(p.statusLineText(), "Charge limit 70% · charging resumes below 65%");
  EXPECT_TRUE(p.heldText().startsWith("The battery is at 84%, above your 70% limit."));
  app->charge().status.set(ChargeControlStatus::held(85, 80));
  EXPECT_TRUE(p.heldText().isEmpty());

  app->charge().lastError.set("Approve the Avrine helper in the authentication dialog.");
  EXPECT_EQ(p.errorText(), "Approve the Avrine helper in the authentication dialog.") << "verbatim";
  EXPECT_TRUE(p.errorToolTip().isEmpty());
  // The driver's words stand behind the text for the user, in its tooltip.
  app->charge().lastErrorDetail.set("charge_behaviour: inhibit-charge was not accepted by BAT0");
  // The detail is set before the text, so it is already there when the change of lastError reaches
  // the page. Clearing it below keeps the same order.
  app->charge().lastError.set("Avrine couldn’t change how the battery charges.");
  EXPECT_EQ(p.errorText(), "Avrine couldn’t change how the battery charges.");
  EXPECT_EQ(p.errorToolTip(), "charge_behaviour: inhibit-charge was not accepted by BAT0");
  app->charge().lastErrorDetail.set(std::nullopt);
  app->charge().lastError.set("Approve the Avrine helper in the authentication dialog.");
  EXPECT_TRUE(p.removeButton()->isVisibleTo(&p));

  // Makes the next removal fail with this message, which the page is expected to put behind its
  // own words.
  helperDaemon.failNext(SimService::Operation::unregistration, {"systemctl failed"});
  p.removeButton()->click();
  // The removal goes on in work posted to the loop, and one piece of work may post the next, hence
  // several rounds.
  for (int i = 0; i < 3; ++i) loop.runPending();
  EXPECT_EQ(p.helperErrorText(), "The helper could not be removed: systemctl failed");
  // Charge control ends up off even though the helper could not be removed.
  EXPECT_FALSE(app->settings().charge.value().enabled);
}

// On a laptop whose own thresholds (45/95) the helper gives back, the page says so wherever it says what comes
// back: the line under the switch once it is off, the footer, the consent sheet and the Remove button.
TEST_F(ChargingPageTest, WhatComesBackIsTheUsersOwnThresholds) {
  allowChargeControl();
  ChargeHardware hardware;
  hardware.chargeVia = "thresholds";
  hardware.thresholdFiles = {"charge_control_end_threshold", "charge_control_start_threshold"};
  // That the thresholds are the user's own is told in three places, which have to agree: the
  // hardware given to the page, the fixture's helper and the charge object's
  // thresholdsSetElsewhere.
  hardware.thresholdsSetElsewhere = true;
  hardware.foundEnd = 95;
  hardware.foundStart = 45;
  helper.setElsewhere = true;
  auto& p = show(hardware);
  app->charge().thresholdsSetElsewhere.set(true);
  app->settings().charge.modify([](ChargeSettings& c) { c.enabled = false; });
  // The wording shared by the status line, the footer and the sheet. 45 comes from foundStart and
  // 95 from foundEnd.
  const QString own = "your own charge thresholds apply again (charging starts below 45% and stops at 95%)";
  EXPECT_EQ(p.statusLineText(), "Off: " + own + ".");
  EXPECT_TRUE(p.footerText().contains("when you quit Avrine they go back at once: " + own + "."))
      << p.footerText().toStdString();
  EXPECT_FALSE(p.footerText().contains("normal charging back on"));
  EXPECT_EQ(p.removeButton()->toolTip(),
            "Puts charging back as the helper found it and removes the helper. You can install it again any time.");

  // allowChargeControl gave consent, and the sheet asks for consent that is still missing, so it
  // is taken back before the click.
  app->settings().chargeConsent.set(false);
  p.chargeControlSwitch()->click();
  ASSERT_TRUE(p.consentSheet());
  QStringList texts;
  for (const QLabel* label : p.consentSheet()->findChildren<QLabel*>()) texts << label->text();
  // contains on a list compares whole strings, so one label has to carry exactly this paragraph.
  EXPECT_TRUE(texts.contains("The thresholds keep your limit while Avrine runs and while the laptop sleeps. Turning "
                             "Charge Control off or quitting Avrine puts them back at once: " +
                             own +
                             ". If Avrine crashes or stops responding, the battery keeps your limit until the helper "
                             "puts them back, within 10 minutes."))
      << texts.join("\n").toStdString();
}

TEST_F(ChargingPageTest, TheSliderWritesStepsAndSamplesWhenReleased) {
  allowChargeControl();
  auto& p = show();
  QSlider* slider = p.limitSlider();
  // Stands for a drag: with the slider held down the limit is written as it moves, but the sample
  // waits for the release.
  slider->setSliderDown(true);
  // One position is 5%, so these are 75, 70 and 65, and 65 is what stays stored. The other way
  // round, the limit of 90 below puts the slider at 18.
  for (int position : {15, 14, 13}) slider->setValue(position);
  EXPECT_EQ(app->settings().charge.value().limit, 65);
  EXPECT_EQ(samples, 0);
  slider->setSliderDown(false);
  EXPECT_EQ(samples, 1);
  app->settings().charge.modify([](ChargeSettings& c) { c.limit = 90; });
  EXPECT_EQ(slider->value(), 18) << "the slider follows the stored limit";
  EXPECT_EQ(samples, 1) << "showing the stored value writes nothing";
}

TEST_F(ChargingPageTest, TopUpShowsWhereItsExplanationStood) {
  allowChargeControl();
  auto& p = show();
  EXPECT_FALSE(p.toppingUpLabel()->isVisibleTo(&p));
  EXPECT_EQ(p.topUpButton()->text(), "Top Up to 100%");
  p.topUpButton()->click();
  // The label has just been shown; the layout has to run before its position means anything.
  QApplication::processEvents();
  ASSERT_TRUE(p.toppingUpLabel()->isVisibleTo(&p));
  EXPECT_EQ(p.topUpButton()->text(), "Stop Top Up");
  EXPECT_EQ(p.toppingUpLabel()->x(), 0) << "at the leading side, not adrift in the middle of the row";
  // With x at 0 the width is also the label's right edge, so this says that it ends before the
  // button begins.
  EXPECT_LT(p.toppingUpLabel()->width(), p.topUpButton()->x());
}

// The chosen days must stand out from the others in the accent colour, not by a shade of grey.
TEST_F(ChargingPageTest, TheScheduleDaysShowWhichAreChosenAndWriteAClick) {
  allowChargeControl();
  app->settings().charge.modify([](ChargeSettings& c) { c.topUpSchedule = TopUpSchedule::makeDefault(); });
  auto& p = show();
  ASSERT_EQ(p.weekdayButtons().size(), 7u);
  // Counts pixels that are exactly the palette's highlight colour. Blended edges and other shades
  // count as 0, so a day that is merely a darker grey scores nothing.
  const auto accentPixels = [](QAbstractButton* b) {
    const QImage image = test::render(*b);
    const QRgb accent = b->palette().color(QPalette::Highlight).rgb();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == accent;
    return n;
  };
  for (const auto& [day, button] : p.weekdayButtons()) {
    SCOPED_TRACE(day);
    // Days are numbered from Sunday as 1, so Monday to Friday are 2 to 6 and Saturday is 7.
    const bool workday = day >= 2 && day <= 6;
    EXPECT_EQ(button->isChecked(), workday);
    if (workday)
      EXPECT_GT(accentPixels(button), button->width() * button->height() / 3);
    else
      EXPECT_EQ(accentPixels(button), 0);
  }

  QAbstractButton* monday = nullptr;
  for (const auto& [day, button] : p.weekdayButtons())
    if (day == 2) monday = button;
  ASSERT_NE(monday, nullptr);
  monday->click();
  // The default days 2 to 6 without Monday's 2.
  EXPECT_EQ(app->settings().charge.value().topUpSchedule->weekdays, (std::set<int>{3, 4, 5, 6}));
  EXPECT_FALSE(monday->isChecked());
  EXPECT_EQ(samples, 0) << "a day's change waits for the next regular sample";
}

// The footnote under the Charge Control card keeps one distance from it in every state, also after an
// explanation in the card came and went.
TEST_F(ChargingPageTest, TheFootnoteKeepsToItsCardAsTheCardChanges) {
  allowChargeControl();
  auto& p = show();
  p.resize(810, 656);
  const views::Text* footnote = nullptr;
  // The page gives the footer's text but not its widget, so the widget is found by that text.
  for (QWidget* w : p.findChildren<QWidget*>())
    if (auto* t = dynamic_cast<views::Text*>(w); t && t->text() == p.footerText()) footnote = t;
  ASSERT_NE(footnote, nullptr);
  const views::Card* card = nullptr;
  // The card is looked for among the footnote's direct siblings, so a card nested deeper is not
  // taken for it.
  for (QWidget* w : footnote->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (auto* c = dynamic_cast<views::Card*>(w)) card = c;
  ASSERT_NE(card, nullptr);
  const auto gap = [&] {
    // A changed text first asks for a new layout, which then resizes and moves widgets, so the
    // positions may need more than one pass to settle.
    for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
    // From the card's bottom edge to the footnote's top, both in the page's coordinates: a bottom
    // at 200 and a top at 208 give 8.
    return footnote->mapTo(&p, QPoint(0, 0)).y() - card->mapTo(&p, QPoint(0, card->height())).y();
  };
  app->settings().charge.modify([](ChargeSettings& c) { c.limit = 75; });
  app->charge().status.set(ChargeControlStatus::held(75, 70));
  PageData data;
  Reading r;
  r.osPercent = 75;
  data.reading = r;
  p.refresh(data, clock.now());
  // The distance to compare with, taken at 75% with a limit of 75, which is not above it.
  const int first = gap();
  // A footnote taller than its text needs would hold spare room inside itself, which gap does not
  // see.
  EXPECT_LE(footnote->height(), footnote->heightForWidth(footnote->width()));
  r.osPercent = 82;  // above the limit: the card explains
  data.reading = r;
  p.refresh(data, clock.now());
  ASSERT_FALSE(p.heldText().isEmpty());
  EXPECT_EQ(gap(), first) << "with the explanation";
  // Dates count in seconds, so this is eight hours on.
  const Date until = clock.now() + 8 * 3600.0;
  app->settings().charge.modify([&](ChargeSettings& c) { c.topUpUntil = until; });
  app->charge().status.set(ChargeControlStatus::topUp(until));
  // The reading is still 82% with a limit of 75; it is the top up that ends the explanation.
  ASSERT_TRUE(p.heldText().isEmpty());
  EXPECT_EQ(gap(), first) << "after it went";
}

// The full-by time has the other steppers' look: a field without arrows of its own beside the steppers'
// minus and plus, which step the hours (the minutes once chosen), wrap round midnight and write the
// schedule.
TEST_F(ChargingPageTest, TheFullByTimeStepsWithTheSteppersButtons) {
  allowChargeControl();
  app->settings().charge.modify([](ChargeSettings& c) { c.topUpSchedule = TopUpSchedule::makeDefault(); });
  auto& p = show();
  // The first of a kind: neither kind declares itself to Qt's casts.
  const auto first = [&p]<class T>(T*) -> T* {
    for (QWidget* w : p.findChildren<QWidget*>())
      if (auto* found = dynamic_cast<T*>(w)) return found;
    return nullptr;
  };
  auto* field = first(static_cast<TimeField*>(nullptr));
  ASSERT_NE(field, nullptr);
  auto* sailing = first(static_cast<Stepper*>(nullptr));
  ASSERT_NE(sailing, nullptr);
  EXPECT_EQ(field->edit()->buttonSymbols(), QAbstractSpinBox::NoButtons);
  EXPECT_EQ(field->plusButton()->size(), sailing->plusButton()->size());
  EXPECT_EQ(field->minusButton()->accessibleName(), sailing->minusButton()->accessibleName());
  // Reads the settings anew at each call, so it shows what the last click wrote. Without a
  // schedule it gives an empty one instead of failing.
  const auto schedule = [&] { return app->settings().charge.value().topUpSchedule.value_or(TopUpSchedule{}); };
  ASSERT_EQ(schedule().hour, 8);
  struct Step {
    const char* name;
    QDateTimeEdit::Section section;
    QToolButton* button;
    int hour, minute;
  };
  // The steps build on one another, so their order matters: 8:00, 9:00, 8:00, 8:59, 8:00. Going
  // back a minute from 8:00 wraps the minutes and leaves the hour alone, giving 8:59 and not 7:59.
  const Step steps[] = {{"an hour later", QDateTimeEdit::HourSection, field->plusButton(), 9, 0},
                        {"an hour earlier", QDateTimeEdit::HourSection, field->minusButton(), 8, 0},
                        {"a minute earlier, round the hour", QDateTimeEdit::MinuteSection, field->minusButton(), 8, 59},
                        {"a minute later", QDateTimeEdit::MinuteSection, field->plusButton(), 8, 0}};
  for (const Step& step : steps) {
    // The buttons step whichever section is current, so it is chosen before the click.
    field->edit()->setCurrentSection(step.section);
    step.button->click();
    EXPECT_EQ(schedule().hour, step.hour) << step.name;
    EXPECT_EQ(schedule().minute, step.minute) << step.name;
  }
  // 23:30 and one hour more wraps to 0:30, with the minutes kept.
  field->edit()->setTime(QTime(23, 30));
  field->edit()->setCurrentSection(QDateTimeEdit::HourSection);
  field->plusButton()->click();
  EXPECT_EQ(schedule().hour, 0) << "round midnight";
  EXPECT_EQ(schedule().minute, 30);
  EXPECT_EQ(samples, 0) << "a time's change waits for the next regular sample";
}

}  // namespace
}  // namespace avrine::test_charging_page
