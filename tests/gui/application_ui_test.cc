// The standard error handler (at a connection and in notify) and the file dialog's filter form.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPushButton>
#include <stdexcept>

#include "gui/qt_application.h"
#include "gui/qt_services.h"
#include "support/fake_services.h"

namespace vantorel {
namespace {

// Errors that leave an event handler or a guarded slot must land in the dialogs' error list while
// the program carries on, and the program's filter strings must come out in Qt's form. Throwing
// supplies the first error: a User event makes it throw, other events go on to QObject.
class Throwing : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) throw std::runtime_error("File access denied");
    return QObject::event(e);
  }
};

TEST(ApplicationTest, AnErrorLeavingAnEventIsShownAndTheProgramGoesOn) {
  auto* app = dynamic_cast<VantorelApplication*>(QCoreApplication::instance());
  ASSERT_NE(app, nullptr);
  FakeDialogs dialogs;
  app->set_error_dialogs(&dialogs);
  Throwing target;
  QEvent event(QEvent::User);
  EXPECT_FALSE(QCoreApplication::sendEvent(&target, &event));
  // The dialogs are a local of this test, so the application's pointer to them is cleared before
  // they go.
  app->set_error_dialogs(nullptr);
  EXPECT_EQ(dialogs.errors, (std::vector<std::string>{"File access denied"}));
}

TEST(ApplicationTest, AGuardedHandlerEndsAtItsErrorAndTheNextRuns) {
  FakeDialogs dialogs;
  QPushButton button;
  int reached = 0;
  QObject::connect(&button, &QPushButton::clicked, &button, Guard(&dialogs, [&] {
    throw std::runtime_error("Failed to set data for 'PTE'");
    // Not reached: with the throw above, the 10 checked below comes from the second handler alone.
    ++reached;
  }));
  QObject::connect(&button, &QPushButton::clicked, &button,
                   Guard(&dialogs, [&] { reached += 10; }));
  button.click();
  EXPECT_EQ(dialogs.errors, (std::vector<std::string>{"Failed to set data for 'PTE'"}));
  EXPECT_EQ(reached, 10);
}

TEST(QtFilterTest, ProgramFiltersInQtForm) {
  // The pattern comes from after the bar, so "(*.EXE)|*.exe" gives "(*.exe)"; semicolons become
  // spaces, and text without a bar gets "*".
  const struct {
    const char* program;
    const char* qt;
  } cases[] = {
      {"EXE files (*.EXE)|*.exe", "EXE files (*.exe)"},
      {"Key Lists (*.vkl)|*.VKL", "Key Lists (*.VKL)"},
      {"Language files (*.lng)|*.lng", "Language files (*.lng)"},
      {"Texts|*.txt;*.log|All|*", "Texts (*.txt *.log);;All (*)"},
      {"No pattern", "No pattern (*)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QtFilterFromProgramFilter(c.program), c.qt) << c.program;
  }
}

}  // namespace
}  // namespace vantorel
