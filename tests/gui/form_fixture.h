// A main window on a temporary machine with fake services: the working directory is a fresh
// program folder for the test, the settings can be stored before the start and read afterwards,
// and the quit command ends in a counter instead of the application's quit.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/reg1.h"
#include "platform/machine.h"
#include "registry/registry.h"
#include "registry/settings.h"
#include "support/fake_services.h"
#include "support/temp_dir.h"
#include "gui/qt_application.h"

namespace vantorel {

class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_cwd_ = std::filesystem::current_path();
    program_dir_ = dir_.File("program");
    std::filesystem::create_directories(program_dir_);
    std::filesystem::current_path(program_dir_);
    machine_ = std::make_unique<Machine>(dir_.File("machine"));
    // What the program keeps in the user's state folder (a journal it cannot write in its program
    // folder) stays inside the test's folder.
    if (const char* state = getenv("XDG_STATE_HOME")) saved_state_home_ = state;
    setenv("XDG_STATE_HOME", dir_.File("state").c_str(), 1);
    // So does the desktop's autostart entry that "Run on Windows startup" writes.
    if (const char* config = getenv("XDG_CONFIG_HOME")) saved_config_home_ = config;
    setenv("XDG_CONFIG_HOME", dir_.File("config").c_str(), 1);
    if (auto* app = dynamic_cast<VantorelApplication*>(QCoreApplication::instance())) {
      app->set_error_dialogs(&fakes_.dialogs);
    }
  }

  void TearDown() override {
    form_.reset();
    if (auto* app = dynamic_cast<VantorelApplication*>(QCoreApplication::instance())) {
      app->set_error_dialogs(nullptr);
    }
    std::filesystem::current_path(saved_cwd_);
    if (saved_state_home_) {
      setenv("XDG_STATE_HOME", saved_state_home_->c_str(), 1);
    } else {
      unsetenv("XDG_STATE_HOME");
    }
    if (saved_config_home_) {
      setenv("XDG_CONFIG_HOME", saved_config_home_->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }

  // Creates the main window, which runs its start-up initialisation.
  TForm1& Start() {
    form_ = std::make_unique<TForm1>(*machine_, fakes_.services());
    form_->set_terminate_hook([this] { ++terminated_; });
    return *form_;
  }

  // The program's tray pictures, as they stand in the program folder of an install.
  void PutTrayPictures() {
    for (const char* name : {"icon1.ico", "icon1m.ico"}) {
      std::filesystem::copy_file(std::string(VANTOREL_BIN_DIR) + "/" + name,
                                 program_dir_ + "/" + name,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }

  // The settings key, as any other process would see it.
  void Store(const std::string& name, const std::string& text) {
    TRegistry reg(machine_->store());
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    reg.WriteString(name, text);
  }
  std::optional<std::string> Stored(const std::string& name) {
    TRegistry reg(machine_->store());
    if (!reg.OpenKey(kSettingsKey, false) || !reg.ValueExists(name)) return std::nullopt;
    return reg.ReadString(name);
  }
  // Value names in the store's order, which is the order of their creation.
  std::vector<std::string> StoredNames() {
    std::vector<std::string> names;
    TRegistry reg(machine_->store());
    if (reg.OpenKey(kSettingsKey, false)) reg.GetValueNames(names);
    return names;
  }

  std::vector<std::string> Changes() const {
    std::vector<std::string> lines;
    for (int i = 0; i < form_->ListBox1->count(); ++i) {
      lines.push_back(form_->ListBox1->item(i)->text().toStdString());
    }
    return lines;
  }

  TempDir dir_;
  std::filesystem::path saved_cwd_;
  std::optional<std::string> saved_state_home_;
  std::optional<std::string> saved_config_home_;
  std::string program_dir_;
  std::unique_ptr<Machine> machine_;
  FakeServices fakes_;
  std::unique_ptr<TForm1> form_;
  int terminated_ = 0;
};

}  // namespace vantorel
