// regedit, the registry editor of the stand-in machine: the key tree of the five roots on the
// left, the chosen key's values (name, type, data) on the right, and the commands that change them:
// new key, rename and delete a key, new value of each common type, modify, rename and delete a
// value, export the chosen key to a .reg file and import one (both through src/regfile), find a
// key, value or data (F3 for the next), and refresh. Every command
// goes to the store at once; a read-only key refuses with a message and nothing changes. The
// window looks at the store's change stamp every second, so that other processes' changes show.
#pragma once

#include <QMainWindow>
#include <QTimer>
#include <QTreeWidget>
#include <cstdint>
#include <optional>
#include <string>

#include "lang/message_texts.h"
#include "platform/machine.h"
#include "platform/registry_store.h"
#include "regfile/reg_file.h"

namespace vantorel::regedit {

// What the editor asks of the user. The window's own implementation shows Qt dialogs; tests
// answer from a queue.
class Prompts {
 public:
  virtual ~Prompts() = default;
  // A line of text (UTF-8), or nothing when cancelled.
  virtual std::optional<std::string> AskText(const std::string& title, const std::string& label,
                                             const std::string& initial) = 0;
  // A file to write or to read (a file system path), or nothing when cancelled.
  virtual std::optional<std::string> AskSaveFile(const std::string& title) = 0;
  virtual std::optional<std::string> AskOpenFile(const std::string& title) = 0;
  // Yes/No question; true for Yes.
  virtual bool Confirm(const std::string& title, const std::string& text) = 0;
  // A message (UTF-8); `error` marks a refusal or a failure.
  virtual void Tell(const std::string& title, const std::string& text, bool error) = 0;
};

// The prompts as Qt dialogs over `parent`, their buttons and file types in the words of `texts`
// (which outlive the prompts).
class QtPrompts : public Prompts {
 public:
  QtPrompts(QWidget* parent, const WindowTexts* texts) : parent_(parent), texts_(texts) {}
  std::optional<std::string> AskText(const std::string& title, const std::string& label,
                                     const std::string& initial) override;
  std::optional<std::string> AskSaveFile(const std::string& title) override;
  std::optional<std::string> AskOpenFile(const std::string& title) override;
  bool Confirm(const std::string& title, const std::string& text) override;
  void Tell(const std::string& title, const std::string& text, bool error) override;

 private:
  QWidget* parent_;
  const WindowTexts* texts_;
};

class RegeditWindow : public QMainWindow {
  Q_OBJECT

 public:
  // `machine` and `prompts` outlive the window; null `prompts` uses QtPrompts. Everything the
  // window shows and says is in the words of `texts` (the user's language, see EditorTexts).
  RegeditWindow(Machine& machine, Prompts* prompts = nullptr,
                const WindowTexts& texts = WindowTexts::English());
  ~RegeditWindow() override;

  // The chosen key and value. SelectKey opens the tree down to the key; false when it does not
  // exist. SelectValue chooses a row of the value list by name ("" the default value).
  bool SelectKey(Root root, const std::string& path);
  bool SelectValue(const std::string& name);
  std::optional<std::pair<Root, std::string>> SelectedKey() const;
  std::optional<std::string> SelectedValue() const;

  // Commands. Each asks what it needs through the prompts; a cancelled prompt changes nothing.
  void NewKey();
  // Renames the chosen key (not a root): the key with everything below it is written under the
  // new name and the old one deleted, in one batch. A name taken by another key is refused.
  void RenameKey();
  void DeleteKey();
  void NewValue(uint32_t type);
  void ModifyValue();
  void RenameValue();
  void DeleteValue();
  void ExportKey();
  void ImportFile();
  // "Find...": asks for the text and finds its first place after the chosen key or value.
  void Find();
  // "Find Next" (F3): the next place of the text last asked for; asks when there is none yet.
  // The search goes through the keys in the tree's order, matching, without regard to ASCII
  // case, the text inside a key's name, a value's name or the data as the value list shows it,
  // and chooses the key (and the value) it finds. At the end of the registry it says so.
  void FindNext();
  // Reads the tree and the values again, keeping the open keys and the choice where they still
  // exist.
  void Refresh();
  // Refreshes when the store's change stamp moved since the last look.
  void RefreshIfChanged();

  // Rows of the value list as shown: name, type, data.
  std::vector<std::array<std::string, 3>> ValueRows() const;

  QTreeWidget* keys() const { return keys_; }
  QTreeWidget* values() const { return values_; }
  const WindowTexts& texts() const { return texts_; }

 private:
  QTreeWidgetItem* AddKeyItem(QTreeWidgetItem* parent, Root root, const std::string& path,
                              const std::string& name);
  void FillChildren(QTreeWidgetItem* item);
  void ShowValues();
  // The chosen key's id when it exists and may be written; otherwise tells why (`what` names the
  // command) and gives nothing.
  std::optional<KeyId> WritableKey(const std::string& what);
  std::optional<KeyId> KeyOf(Root root, const std::string& path);
  bool Check(const StoreStatus& status, const std::string& what);
  // An error message box, in the window's caption.
  void TellError(const std::string& text);
  // The name the value list shows for a value ("" the default value).
  std::string ShownName(const std::string& name) const;
  // The first place of `find_text_` in the key (root, path): its values from `first_value` on,
  // then the subtree of each subkey (the subkey's name first). True when one was chosen.
  bool FindInKey(Root root, const std::string& path, size_t first_value);
  bool FindInSubtree(Root root, const std::string& path, const std::string& name);
  std::string FreeName(KeyId id, const std::string& stem, bool value);
  void BuildMenus();

  RegistryStore& store_;
  const WindowTexts texts_;
  std::unique_ptr<Prompts> own_prompts_;
  Prompts* prompts_;
  QTreeWidget* keys_ = nullptr;
  QTreeWidget* values_ = nullptr;
  QTimer* watch_ = nullptr;
  uint64_t stamp_ = 0;
  std::string find_text_;  // UTF-8; empty before the first Find
};

// What is wrong on a line of a .reg file, in the words of `texts` (the fault's English reason
// when it names no fault).
std::string RegFileReason(const WindowTexts& texts, const regfile::RegFileError& error);

// The data column as a registry editor shows it: strings as text, numbers as "0x0000001f (31)",
// multi-strings joined by blanks, binary and other types as spaced hex bytes, no bytes in the
// words of `texts`.
std::string DisplayData(uint32_t type, const std::string& data,
                        const WindowTexts& texts = WindowTexts::English());

}  // namespace vantorel::regedit
