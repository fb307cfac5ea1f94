// The registry key browser TViewRegForm: walks the registry from one of its five roots and puts
// the selected key under control by appending it to the control list. It only reads the registry.
// Wherever it stands, the path label names the current key and the two lists show that key's
// subkeys and values. One browser exists per run, owned by the options window; "Close" hides it.
#pragma once

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lang/language_file.h"
#include "platform/registry_store.h"
#include "platform/services.h"
#include "registry/registry.h"

namespace vantorel {

class TViewRegForm : public QWidget {
  Q_OBJECT

 public:
  // Builds the browser hidden. `store` and the services outlive it.
  TViewRegForm(RegistryStore& store, const Services& services);

  // "View Registry": shows the browser in its initial state with `texts`; "Add for control" then
  // appends to the control list at `control_list_path` (a file system path).
  void ShowInitial(const BrowserTexts& texts, const std::string& control_list_path);
  // What "Add for control" does with the chosen key's root abbreviation and path, when set: the
  // options window puts the key under control and watches it at once. Unset, the entry is only
  // appended to the control list.
  std::function<void(const std::string& root_text, const std::string& path_text)> put_under_control;

  // Choosing a root from ComboBox1: goes to the root itself. Typed text that names no item keeps
  // the root chosen before.
  void ComboBox1Change();
  // Double click in Tree: goes into the selected key. A key that cannot be opened for read and
  // write is not entered; the current key is shown again. Nothing happens without a selected name.
  void TreeC1();
  // "...": up one level (at the root it stays there).
  void Button1Click();
  // "Add for control", button and popup item: appends the chosen root's abbreviation and the
  // selected key's path ("\" and the names joined by "\") to the control list, creating it when
  // missing. Nothing happens without a selected name. Raises EInOutError when the list cannot be
  // written.
  void Button2Click();
  void Addforcontrol1Click() { Button2Click(); }
  // "Close": hides the browser.
  void Button3Click() { hide(); }

  // The chosen root, none before the first choice.
  std::optional<Root> chosen_root() const { return root_; }
  // The names from the root down to the current key; empty at the root.
  const std::vector<std::string>& current_path() const { return path_; }

  QComboBox* ComboBox1 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* Button3 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QListWidget* Tree = nullptr;
  QListWidget* Parameters = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* Addforcontrol1 = nullptr;

 private:
  // The initial state: no root, the hint line in a disabled key name list, no parameters.
  void Reset(const BrowserTexts& texts, const std::string& control_list_path);
  // Opens the key at `path` under the chosen root; the root itself for an empty path.
  bool OpenAt(TRegistry& reg, const std::vector<std::string>& path) const;
  // Shows the current key: its path in the path label ("\"-joined names, empty at the root), its
  // subkeys in Tree and its values in Parameters (both empty when it cannot be opened).
  void ShowCurrentKey();

  RegistryStore& store_;
  Services services_;
  std::optional<Root> root_;
  std::vector<std::string> path_;
  std::string control_list_path_;
};

}  // namespace vantorel
