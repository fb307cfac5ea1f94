// The registry editor window; see regedit_window.h.
#include "regedit/regedit_window.h"

#include <QAction>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <sstream>

#include "gui/qt_services.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/text_lines.h"
#include "platform/unicode.h"
#include "regfile/key_name.h"
#include "regfile/reg_file.h"
#include "regfile/store_transfer.h"
#include "regfile/value_data.h"

namespace vantorel::regedit {
namespace {

using T = WindowText;

// What the tree rows carry besides their text. Key items hold the root, the full path below it and
// whether their subkeys were read; value rows hold the stored name and whether the row stands for
// an unset default value. Keys and values are looked up by these, since the shown text may be a
// translated word.
constexpr int kRootRole = Qt::UserRole;
constexpr int kPathRole = Qt::UserRole + 1;
constexpr int kLoadedRole = Qt::UserRole + 2;
constexpr int kNameRole = Qt::UserRole + 3;
constexpr int kAbsentRole = Qt::UserRole + 4;

// The roots in the order a registry editor lists them.
constexpr Root kRoots[] = {Root::kClassesRoot, Root::kCurrentUser, Root::kLocalMachine,
                           Root::kUsers, Root::kCurrentConfig};

QString Ui(const std::string& text) { return QString::fromStdString(text); }
// Names travel as bytes with their length. A QString would replace bytes that are not valid UTF-8,
// and the store would then be asked for a different name.
QByteArray Bytes(const std::string& s) { return QByteArray(s.data(), static_cast<int>(s.size())); }
std::string FromBytes(const QVariant& v) {
  const QByteArray b = v.toByteArray();
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}

// Key and value names compare as the registry compares them, folding ASCII letters only.
bool EqualsIgnoreCase(const std::string& a, const std::string& b) { return EqualsNoCase(a, b); }

// A store's failure for people, in UTF-8. The store's own words are English.
std::string StoreText(const WindowTexts& texts, const StoreStatus& status) {
  return status.message.empty() ? texts[T::kEditorStoreFailed] : status.message;
}

// What is wrong with the data typed, in the words of `texts`.
std::string DataErrorText(const WindowTexts& texts, regfile::DataError error, uint32_t type) {
  // The last three cases share the DWORD text below. They are listed instead of left to a default,
  // so a compiler can warn when DataError gains a member.
  switch (error) {
    case regfile::DataError::kStringNul:
      return texts[T::kEditorDataNul];
    case regfile::DataError::kEmptyItem:
      return texts[T::kEditorDataEmptyItem];
    case regfile::DataError::kQwordNumber:
      return texts[T::kEditorDataQword];
    case regfile::DataError::kHexDigits:
      return texts.Say(T::kEditorDataHex, {regfile::TypeName(type)});
    case regfile::DataError::kNone:
    case regfile::DataError::kNumberMissing:
    case regfile::DataError::kDwordNumber:
      break;
  }
  return texts[T::kEditorDataDword];
}

}  // namespace

// The window texts of the faults follow one another as the faults do.
static_assert(static_cast<int>(regfile::RegFileFault::kHeader) == 1);
// Checks only the distance between these two ends. Two faults swapped in between would still pass,
// so the fault list and the text list must be edited together.
static_assert(static_cast<int>(T::kEditorRegHexCutByEntry) -
                  static_cast<int>(T::kEditorRegHeader) ==
              static_cast<int>(regfile::RegFileFault::kHexCutByEntry) -
                  static_cast<int>(regfile::RegFileFault::kHeader));

// The text is found by counting from kHeader, whose number is 1: a fault numbered 3 takes the text
// at kEditorRegHeader + 2. An error without a fault number gives its own reason, untranslated.
std::string RegFileReason(const WindowTexts& texts, const regfile::RegFileError& error) {
  if (error.fault == regfile::RegFileFault::kNone) return error.reason;
  const auto id = static_cast<WindowText>(static_cast<int>(T::kEditorRegHeader) +
                                          static_cast<int>(error.fault) - 1);
  // Filled as the English reason is: each part as it stands, a place without one as written.
  const std::vector<std::string>& p = error.parts;
  // Parts after the third are dropped, so a text with a fourth place would need a case of its own.
  switch (p.size()) {
    case 0:
      return texts[id];
    case 1:
      return texts.Say(id, {p[0]});
    case 2:
      return texts.Say(id, {p[0], p[1]});
    default:
      return texts.Say(id, {p[0], p[1], p[2]});
  }
}

namespace {

// A key directly below a root gets no leading backslash: "" and "Software" give "Software", and
// adding "Microsoft" gives "Software\Microsoft". The code that cuts paths at the last backslash
// relies on this form.
std::string JoinPath(const std::string& path, const std::string& name) {
  return path.empty() ? name : path + "\\" + name;
}

// The full key name for people: "HKEY_LOCAL_MACHINE\Software" in UTF-8.
std::string KeyText(Root root, const std::string& path) { return regfile::FullKeyName(root, path); }

// Reads up to `size` bytes, lowest byte first: 2a 01 00 00 gives 0x2a + 0x01 * 256 = 298. Shorter
// data counts as if filled up with zeros. `size` must not exceed 8, or the shift would leave the
// 64 bits.
uint64_t LittleNumber(const std::string& data, size_t size) {
  uint64_t n = 0;
  for (size_t i = 0; i < size && i < data.size(); ++i) {
    // The cast to unsigned char comes first: where char is signed, a byte of 0x80 or more would
    // otherwise set all the higher bits too.
    n |= static_cast<uint64_t>(static_cast<unsigned char>(data[i])) << (8 * i);
  }
  return n;
}

// The text the "Edit Value" prompt starts from and takes back, in vreg's /d form.
std::string EditText(uint32_t type, const std::string& data) {
  return regfile::FormatData(type, data);
}

// What a new value holds until it is modified: an empty text, a zero, no bytes.
std::string EmptyData(uint32_t type) {
  // Numbers get their full width of 4 or 8 bytes, because DisplayData shows a number only at that
  // size: a new DWORD reads "0x00000000 (0)". Types not listed, such as REG_BINARY, start with no
  // bytes.
  switch (type) {
    case kRegSz:
    case kRegExpandSz:
      return StringData("");
    case kRegMultiSz:
      return MultiStringData({});
    case kRegDword:
      return std::string(4, '\0');
    case kRegQword:
      return std::string(8, '\0');
    default:
      return {};
  }
}

}  // namespace

// Gives the text of the data column, which FindInKey searches as well, so a change of format here
// also changes what a search finds. Numbers of the wrong size and types without a case fall
// through to the hex form at the end.
std::string DisplayData(uint32_t type, const std::string& data, const WindowTexts& texts) {
  char number[64];
  switch (type) {
    case kRegSz:
    case kRegExpandSz:
    case kRegLink:
      return DataText(data);
    case kRegDword:
      // A DWORD of another length is shown as its bytes rather than as a number it does not hold.
      // Four bytes 2a 01 00 00 read "0x0000012a (298)".
      if (data.size() == 4) {
        const auto n = static_cast<unsigned long>(LittleNumber(data, 4));
        std::snprintf(number, sizeof number, "0x%08lx (%lu)", n, n);
        return number;
      }
      break;
    case kRegQword:
      if (data.size() == 8) {
        const auto n = static_cast<unsigned long long>(LittleNumber(data, 8));
        std::snprintf(number, sizeof number, "0x%016llx (%llu)", n, n);
        return number;
      }
      break;
    case kRegMultiSz: {
      std::string text;
      for (const std::string& item : MultiStringItems(data)) {
        if (!text.empty()) text += ' ';
        text += item;
      }
      return text;
    }
    default:
      break;
  }
  // Reached by numbers of the wrong size too, so an empty DWORD gets the same text as empty binary
  // data.
  if (data.empty()) return texts[T::kEditorEmptyBinary];
  std::string hex;
  for (unsigned char c : data) {
    // Only the first byte goes without a leading space: the bytes 0a and ff give "0a ff".
    std::snprintf(number, sizeof number, hex.empty() ? "%02x" : " %02x", c);
    hex += number;
  }
  return hex;
}

// --- Qt prompts.

std::optional<std::string> QtPrompts::AskText(const std::string& title, const std::string& label,
                                              const std::string& initial) {
  // exec() runs an event loop, so the window's timer can rebuild the key tree while the prompt is
  // open. Callers therefore hold names and key ids across a prompt, not pointers to tree items.
  QInputDialog dialog(parent_);
  dialog.setWindowTitle(Ui(title));
  dialog.setLabelText(Ui(label));
  dialog.setTextValue(Ui(initial));
  dialog.setOkButtonText(Ui((*texts_)[T::kButtonOk]));
  dialog.setCancelButtonText(Ui((*texts_)[T::kButtonCancel]));
  // Cancelling gives nullopt, while OK on an empty field gives an empty string; callers treat the
  // two differently.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.textValue().toStdString();
}

namespace {

// The file dialogs' filters: .reg files, and for opening every file too.
QString RegFilter(const WindowTexts& texts, bool every_file) {
  // The entries are joined with "|" in the main program's filter form first, and only the finished
  // list is turned into Qt's form.
  std::string filter = FilterEntry(texts, T::kEditorFilterReg, "*.reg", "*.reg");
  if (every_file) filter += "|" + FilterEntry(texts, T::kEditorFilterAll, "*", "*");
  return Ui(QtFilterFromProgramFilter(filter));
}

}  // namespace

std::optional<std::string> QtPrompts::AskSaveFile(const std::string& title) {
  const QString file =
      QFileDialog::getSaveFileName(parent_, Ui(title), {}, RegFilter(*texts_, false));
  // The dialog reports a cancel as an empty name, which must not reach the caller as a file to
  // write.
  if (file.isEmpty()) return std::nullopt;
  return file.toStdString();
}

std::optional<std::string> QtPrompts::AskOpenFile(const std::string& title) {
  const QString file =
      QFileDialog::getOpenFileName(parent_, Ui(title), {}, RegFilter(*texts_, true));
  if (file.isEmpty()) return std::nullopt;
  return file.toStdString();
}

bool QtPrompts::Confirm(const std::string& title, const std::string& text) {
  QMessageBox box(QMessageBox::Question, Ui(title), Ui(text), QMessageBox::Yes | QMessageBox::No,
                  parent_);
  box.button(QMessageBox::Yes)->setText(Ui((*texts_)[T::kEditorYes]));
  box.button(QMessageBox::No)->setText(Ui((*texts_)[T::kEditorNo]));
  // Enter answers Yes, while Escape or closing the box answers No, so dismissing the question
  // deletes nothing.
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void QtPrompts::Tell(const std::string& title, const std::string& text, bool error) {
  QMessageBox box(error ? QMessageBox::Warning : QMessageBox::Information, Ui(title), Ui(text),
                  QMessageBox::Ok, parent_);
  box.button(QMessageBox::Ok)->setText(Ui((*texts_)[T::kButtonOk]));
  box.exec();
}

// --- The window.

RegeditWindow::RegeditWindow(Machine& machine, Prompts* prompts, const WindowTexts& texts)
    : store_(machine.store()), texts_(texts) {
  // A caller may pass its own Prompts, which the window uses without owning. With null it makes Qt
  // dialogs and keeps them in own_prompts_; prompts_ is the one used from here on in either case.
  if (prompts == nullptr) {
    own_prompts_ = std::make_unique<QtPrompts>(this, &texts_);
    prompts = own_prompts_.get();
  }
  prompts_ = prompts;
  setObjectName("RegeditWindow");
  setWindowTitle(Ui(texts_[T::kEditorTitle]));
  resize(820, 520);

  auto* split = new QSplitter(this);
  keys_ = new QTreeWidget(split);
  keys_->setObjectName("Keys");
  keys_->setHeaderHidden(true);
  values_ = new QTreeWidget(split);
  values_->setObjectName("Values");
  values_->setHeaderLabels(
      {Ui(texts_[T::kColumnName]), Ui(texts_[T::kColumnType]), Ui(texts_[T::kColumnData])});
  values_->setRootIsDecorated(false);
  // The columns' widths, or their headings' where a language words them longer.
  values_->header()->resizeSection(0, std::max(180, values_->header()->sectionSizeHint(0)));
  values_->header()->resizeSection(1, std::max(130, values_->header()->sectionSizeHint(1)));
  values_->setContextMenuPolicy(Qt::ActionsContextMenu);
  split->setStretchFactor(1, 1);
  split->setSizes({280, 540});
  setCentralWidget(split);

  for (Root root : kRoots) AddKeyItem(nullptr, root, "", RootFullName(root));

  connect(keys_, &QTreeWidget::itemExpanded, this,
          [this](QTreeWidgetItem* item) { FillChildren(item); });
  connect(keys_, &QTreeWidget::currentItemChanged, this, [this] { ShowValues(); });
  connect(values_, &QTreeWidget::itemDoubleClicked, this, [this] { ModifyValue(); });
  BuildMenus();

  // The stamp is taken before the timer starts, so that the first tick has a state to compare
  // with.
  stamp_ = store_.ChangeStamp();
  watch_ = new QTimer(this);
  watch_->setInterval(1000);
  connect(watch_, &QTimer::timeout, this, [this] { RefreshIfChanged(); });
  watch_->start();
  // Chosen only now that currentItemChanged is connected, because that signal fills the value list
  // and the status bar for the first root.
  keys_->setCurrentItem(keys_->topLevelItem(0));
}

RegeditWindow::~RegeditWindow() = default;

void RegeditWindow::BuildMenus() {
  // Returns the action so that the caller can attach it elsewhere too. An item without a shortcut
  // gets an empty key sequence.
  auto add = [this](QMenu* menu, WindowText text, auto handler,
                    QKeySequence keys = QKeySequence()) {
    QAction* action = menu->addAction(Ui(texts_[text]));
    action->setShortcut(keys);
    connect(action, &QAction::triggered, this, handler);
    return action;
  };
  QMenu* file = menuBar()->addMenu(Ui(texts_[T::kEditorMenuFile]));
  add(file, T::kEditorImport, [this] { ImportFile(); });
  add(file, T::kEditorExport, [this] { ExportKey(); });
  file->addSeparator();
  add(file, T::kEditorExit, [this] { close(); });

  QMenu* edit = menuBar()->addMenu(Ui(texts_[T::kEditorMenuEdit]));
  QMenu* fresh = edit->addMenu(Ui(texts_[T::kEditorMenuNew]));
  add(fresh, T::kEditorNewKeyItem, [this] { NewKey(); });
  fresh->addSeparator();
  add(fresh, T::kEditorNewString, [this] { NewValue(kRegSz); });
  add(fresh, T::kEditorNewBinary, [this] { NewValue(kRegBinary); });
  add(fresh, T::kEditorNewDword, [this] { NewValue(kRegDword); });
  add(fresh, T::kEditorNewQword, [this] { NewValue(kRegQword); });
  add(fresh, T::kEditorNewMultiString, [this] { NewValue(kRegMultiSz); });
  add(fresh, T::kEditorNewExpandString, [this] { NewValue(kRegExpandSz); });
  edit->addSeparator();
  // The same action goes into the Edit menu and onto the value list, whose context menu is made of
  // its actions. One shared action keeps text, shortcut and handler alike in both places.
  values_->addAction(add(
      edit, T::kEditorModify, [this] { ModifyValue(); }, QKeySequence(Qt::Key_Return)));
  values_->addAction(add(
      edit, T::kEditorRenameValueItem, [this] { RenameValue(); }, QKeySequence(Qt::Key_F2)));
  values_->addAction(add(
      edit, T::kEditorDeleteValueItem, [this] { DeleteValue(); }, QKeySequence::Delete));
  edit->addSeparator();
  add(edit, T::kEditorRenameKeyItem, [this] { RenameKey(); });
  add(edit, T::kEditorDeleteKeyItem, [this] { DeleteKey(); });
  edit->addSeparator();
  add(
      edit, T::kEditorFindItem, [this] { Find(); }, QKeySequence::Find);
  add(
      edit, T::kEditorFindNextItem, [this] { FindNext(); }, QKeySequence(Qt::Key_F3));

  QMenu* view = menuBar()->addMenu(Ui(texts_[T::kEditorMenuView]));
  add(
      view, T::kEditorRefresh, [this] { Refresh(); }, QKeySequence::Refresh);
}

// Adds one key without its subkeys, below `parent` or as a root when `parent` is null. kLoadedRole
// starts false, and FillChildren reads the subkeys when the item is opened, so the whole registry
// is never read just to show the tree.
QTreeWidgetItem* RegeditWindow::AddKeyItem(QTreeWidgetItem* parent, Root root,
                                           const std::string& path, const std::string& name) {
  auto* item = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(keys_);
  item->setText(0, Ui(name));
  item->setData(0, kRootRole, static_cast<int>(root));
  item->setData(0, kPathRole, Bytes(path));
  item->setData(0, kLoadedRole, false);
  // The expander shows while the key has subkeys; they are read when it is opened.
  std::vector<std::string> subkeys;
  // Costs one listing for each item added. A key that is gone, cannot be listed or has no subkeys
  // gets no expander.
  if (const auto id = KeyOf(root, path);
      id && store_.ListSubkeys(*id, &subkeys).ok() && !subkeys.empty()) {
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  } else {
    item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
  }
  return item;
}

// Reads the subkeys once per item. The mark is set before reading and stays set even when the key
// is gone or the listing fails, so another attempt needs the new items that Refresh makes.
void RegeditWindow::FillChildren(QTreeWidgetItem* item) {
  if (item->data(0, kLoadedRole).toBool()) return;
  item->setData(0, kLoadedRole, true);
  const Root root = static_cast<Root>(item->data(0, kRootRole).toInt());
  const std::string path = FromBytes(item->data(0, kPathRole));
  std::vector<std::string> subkeys;
  if (const auto id = KeyOf(root, path)) store_.ListSubkeys(*id, &subkeys);
  for (const std::string& name : subkeys) AddKeyItem(item, root, JoinPath(path, name), name);
  // From here the real children decide: if the subkeys have vanished since the item was added, the
  // expander goes away.
  item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

// An empty path means the root itself, whose id is known without asking the store. Otherwise the
// key is looked up afresh on each call, so nullopt means that it cannot be found now, even if the
// tree still shows it.
std::optional<KeyId> RegeditWindow::KeyOf(Root root, const std::string& path) {
  KeyId id = RootKeyId(root);
  if (path.empty()) return id;
  if (!store_.FindKey(id, path, &id).ok()) return std::nullopt;
  return id;
}

std::optional<std::pair<Root, std::string>> RegeditWindow::SelectedKey() const {
  const QTreeWidgetItem* item = keys_->currentItem();
  if (item == nullptr) return std::nullopt;
  return std::make_pair(static_cast<Root>(item->data(0, kRootRole).toInt()),
                        FromBytes(item->data(0, kPathRole)));
}

std::optional<std::string> RegeditWindow::SelectedValue() const {
  const QTreeWidgetItem* item = values_->currentItem();
  // The current row alone is not enough, as a row can be current without being selected. Without
  // this test FindNext could skip values, and the value commands could act on a row that nobody
  // chose.
  if (item == nullptr || !item->isSelected()) return std::nullopt;
  return FromBytes(item->data(0, kNameRole));
}

// Walks down from the root item one name at a time, loading and opening each key on the way. For
// "Software\Microsoft" it looks for the paths "Software" and then "Software\Microsoft". It returns
// false when the store has no such key, and also when the tree does not show it yet, which is why
// callers refresh after creating a key.
bool RegeditWindow::SelectKey(Root root, const std::string& path) {
  // Asked first, so that a key that is gone leaves the tree and the selection as they are.
  if (!KeyOf(root, path)) return false;
  QTreeWidgetItem* item = nullptr;
  for (int i = 0; i < keys_->topLevelItemCount(); ++i) {
    if (keys_->topLevelItem(i)->data(0, kRootRole).toInt() == static_cast<int>(root)) {
      item = keys_->topLevelItem(i);
    }
  }
  std::string walked;
  std::stringstream parts(path);
  std::string part;
  while (item != nullptr && std::getline(parts, part, '\\')) {
    if (part.empty()) continue;
    // The children must exist before the loop below looks for them. The signal sent by opening the
    // item then finds it loaded and does nothing.
    FillChildren(item);
    item->setExpanded(true);
    walked = JoinPath(walked, part);
    QTreeWidgetItem* next = nullptr;
    for (int i = 0; i < item->childCount(); ++i) {
      if (EqualsIgnoreCase(FromBytes(item->child(i)->data(0, kPathRole)), walked)) {
        next = item->child(i);
      }
    }
    // Null when no child matches, which ends the walk and makes the result false.
    item = next;
  }
  if (item == nullptr) return false;
  keys_->setCurrentItem(item);
  return true;
}

bool RegeditWindow::SelectValue(const std::string& name) {
  for (int i = 0; i < values_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = values_->topLevelItem(i);
    if (EqualsIgnoreCase(FromBytes(row->data(0, kNameRole)), name)) {
      values_->setCurrentItem(row);
      // SelectedValue accepts only a selected row, so being current would not do. An empty `name`
      // finds the default value's row, set or not.
      row->setSelected(true);
      return true;
    }
  }
  return false;
}

// Rebuilds the value rows of the selected key from the store. The selection is lost in this, so
// callers that want to keep it call SelectValue afterwards. A key that is gone shows only the row
// of the unset default value.
void RegeditWindow::ShowValues() {
  values_->clear();
  const auto key = SelectedKey();
  if (!key) {
    statusBar()->clearMessage();
    return;
  }
  statusBar()->showMessage(QString::fromStdString(KeyText(key->first, key->second)));
  std::vector<RegValue> list;
  if (const auto id = KeyOf(key->first, key->second)) store_.ListValues(*id, &list);
  // The default value comes first, set or not, as a registry editor lists it.
  const auto unnamed =
      std::find_if(list.begin(), list.end(), [](const RegValue& v) { return v.name.empty(); });
  if (unnamed != list.end()) {
    // Moves the default value to the front and keeps the order of the others: a, b, unnamed, c
    // becomes unnamed, a, b, c.
    std::rotate(list.begin(), unnamed, unnamed + 1);
  } else {
    auto* row = new QTreeWidgetItem(
        values_, {Ui(texts_[T::kDefaultValueName]), "REG_SZ", Ui(texts_[T::kEditorValueNotSet])});
    row->setData(0, kNameRole, QByteArray());
    // Marks a row that has no value in the store, which FindNext must leave out when it turns a
    // row number into a value number.
    row->setData(0, kAbsentRole, true);
  }
  for (const RegValue& v : list) {
    auto* row = new QTreeWidgetItem(
        values_, {Ui(ShownName(v.name)), QString::fromStdString(regfile::TypeName(v.type)),
                  Ui(DisplayData(v.type, v.data, texts_))});
    row->setData(0, kNameRole, Bytes(v.name));
    row->setData(0, kAbsentRole, false);
  }
}

std::vector<std::array<std::string, 3>> RegeditWindow::ValueRows() const {
  std::vector<std::array<std::string, 3>> rows;
  for (int i = 0; i < values_->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* row = values_->topLevelItem(i);
    rows.push_back(
        {row->text(0).toStdString(), row->text(1).toStdString(), row->text(2).toStdString()});
  }
  return rows;
}

// For the result of a store change: true lets the caller go on, false means the user has been told
// and the caller must stop. The refresh is there because an operation of several steps, such as a
// key rename, may have changed the store before it failed.
bool RegeditWindow::Check(const StoreStatus& status, const std::string& what) {
  if (status.ok()) return true;
  TellError(texts_.Say(T::kEditorRefused, {what, StoreText(texts_, status)}));
  Refresh();
  return false;
}

void RegeditWindow::TellError(const std::string& text) {
  prompts_->Tell(texts_[T::kEditorTitle], text, true);
}

std::string RegeditWindow::ShownName(const std::string& name) const {
  return name.empty() ? texts_[T::kDefaultValueName] : name;
}

// The common start of the commands that change something: it gives the selected key's id only if
// the key still exists and can be written. `what` opens the message, saying which action failed.
// Without a selected key it returns nullopt silently; in the other cases the user has been told,
// so callers just return.
std::optional<KeyId> RegeditWindow::WritableKey(const std::string& what) {
  const auto key = SelectedKey();
  if (!key) return std::nullopt;
  const auto id = KeyOf(key->first, key->second);
  if (!id) {
    TellError(texts_.Say(T::kEditorKeyGone, {what, KeyText(key->first, key->second)}));
    Refresh();
    return std::nullopt;
  }
  if (!store_.IsWritable(*id)) {
    TellError(texts_.Say(T::kEditorKeyReadOnly, {what, KeyText(key->first, key->second)}));
    return std::nullopt;
  }
  return id;
}

// Counts up from 1 to the first name not in use, whatever its case: beside "Key #1" and "key #2"
// the stem "Key" gives "Key #3". `value` chooses whether value names or subkey names are compared.
// If the listing fails, the result is number 1.
std::string RegeditWindow::FreeName(KeyId id, const std::string& stem, bool value) {
  std::vector<std::string> names;
  if (value) {
    store_.ListValueNames(id, &names);
  } else {
    store_.ListSubkeys(id, &names);
  }
  for (int n = 1;; ++n) {
    const std::string name = stem + " #" + std::to_string(n);
    if (std::none_of(names.begin(), names.end(),
                     [&](const std::string& x) { return EqualsIgnoreCase(x, name); })) {
      return name;
    }
  }
}

void RegeditWindow::NewKey() {
  const auto id = WritableKey(texts_[T::kEditorCannotCreateKey]);
  if (!id) return;
  const auto answer = prompts_->AskText(texts_[T::kEditorNewKey], texts_[T::kEditorNewKeyLabel],
                                        FreeName(*id, texts_[T::kEditorNewKey], false));
  if (!answer) return;
  const std::string name = *answer;
  // A backslash separates keys in a path, so a name that contains one would mean a key further
  // down.
  if (name.empty() || name.find('\\') != std::string::npos) {
    TellError(texts_[T::kEditorKeyNameInvalid]);
    return;
  }
  KeyId existing = 0;
  // Looked up before creating, so that a name already in use gets its own message and the existing
  // key is left alone.
  if (store_.FindKey(*id, name, &existing).ok()) {
    TellError(texts_.Say(T::kEditorKeyExists, {*answer}));
    return;
  }
  KeyId created = 0;
  if (!Check(store_.CreateKey(*id, name, &created),
             texts_.Say(T::kEditorCannotCreateNamedKey, {*answer}))) {
    return;
  }
  const auto key = SelectedKey();
  // The new key has no item in the tree until the rebuild, and SelectKey can only choose what the
  // tree shows.
  Refresh();
  SelectKey(key->first, JoinPath(key->second, name));
}

namespace {

// Writes the key `from` with everything below it as the new key `name` below `parent`.
StoreStatus CopyTree(RegistryStore& store, KeyId from, KeyId parent, const std::string& name) {
  // Stops at the first failure and returns it, leaving what was copied so far in place. RenameKey
  // therefore deletes the source only after a copy that succeeded.
  KeyId to = 0;
  StoreStatus status = store.CreateKey(parent, name, &to);
  std::vector<RegValue> values;
  if (status.ok()) status = store.ListValues(from, &values);
  for (size_t i = 0; status.ok() && i < values.size(); ++i) {
    status = store.SetValue(to, values[i].name, values[i].type, values[i].data);
  }
  std::vector<std::string> subkeys;
  if (status.ok()) status = store.ListSubkeys(from, &subkeys);
  for (size_t i = 0; status.ok() && i < subkeys.size(); ++i) {
    KeyId child = 0;
    status = store.FindKey(from, subkeys[i], &child);
    if (status.ok()) status = CopyTree(store, child, to, subkeys[i]);
  }
  return status;
}

}  // namespace

// The rename is done as a copy under the new name followed by deleting the old key. Keys right
// below a root have "" as parent path: "Software" gives parent "" and old name "Software", while
// "Software\Test" gives "Software" and "Test".
void RegeditWindow::RenameKey() {
  const auto key = SelectedKey();
  if (!key) return;
  if (key->second.empty()) {
    TellError(texts_[T::kEditorRootNotRenamed]);
    return;
  }
  const auto id = WritableKey(texts_[T::kEditorCannotRenameKey]);
  if (!id) return;
  const size_t cut = key->second.rfind('\\');
  const std::string parent_path = cut == std::string::npos ? "" : key->second.substr(0, cut);
  const std::string old_name = cut == std::string::npos ? key->second : key->second.substr(cut + 1);
  const auto answer =
      prompts_->AskText(texts_[T::kEditorRenameKey], texts_[T::kEditorNewName], old_name);
  if (!answer) return;
  const std::string name = *answer;
  if (name.empty() || name.find('\\') != std::string::npos) {
    TellError(texts_[T::kEditorRenameKeyInvalid]);
    return;
  }
  if (name == old_name) return;
  const auto parent = KeyOf(key->first, parent_path);
  KeyId existing = 0;
  if (!parent) {
    Refresh();
    return;
  }
  // A lookup that returns the very key being renamed means that the new name differs only in case.
  // Any other key found there is in the way.
  const bool taken = store_.FindKey(*parent, name, &existing).ok();
  if (taken && existing != *id) {
    TellError(texts_.Say(T::kEditorRenameKeyTaken, {old_name, *answer}));
    return;
  }
  // Only the case changes: the tree goes through a free name first.
  const std::string step = taken ? FreeName(*parent, name, false) : name;
  // From "Run" to "RUN" the tree is copied to "RUN #1", "Run" is deleted, the tree is copied on to
  // "RUN", and "RUN #1" is deleted. A direct copy would meet the old key under the same name. For
  // a really new name, the first copy and delete are enough. Each delete waits for its copy to
  // succeed.
  const StoreStatus status = regfile::InBatch(store_, [&] {
    StoreStatus done = CopyTree(store_, *id, *parent, step);
    if (done.ok()) done = store_.DeleteKey(*id);
    if (done.ok() && taken) {
      KeyId moved = 0;
      done = store_.FindKey(*parent, step, &moved);
      if (done.ok()) done = CopyTree(store_, moved, *parent, name);
      if (done.ok()) done = store_.DeleteKey(moved);
    }
    return done;
  });
  if (!Check(status, texts_.Say(T::kEditorCannotRenameNamedKey, {old_name}))) return;
  Refresh();
  SelectKey(key->first, JoinPath(parent_path, name));
}

// Roots are refused, and the question comes only after the key is known to exist and to be
// writable. Afterwards the parent is chosen: "Software\Test" leads to "Software", and "Software"
// to its root.
void RegeditWindow::DeleteKey() {
  const auto key = SelectedKey();
  if (!key) return;
  if (key->second.empty()) {
    TellError(texts_[T::kEditorRootNotDeleted]);
    return;
  }
  const auto id = WritableKey(texts_[T::kEditorCannotDeleteKey]);
  if (!id) return;
  if (!prompts_->Confirm(
          texts_[T::kEditorConfirmKeyDelete],
          texts_.Say(T::kEditorKeyDeleteQuestion, {KeyText(key->first, key->second)}))) {
    return;
  }
  if (!Check(store_.DeleteKey(*id), texts_[T::kEditorCannotDeleteKey])) return;
  const size_t cut = key->second.rfind('\\');
  const std::string parent = cut == std::string::npos ? "" : key->second.substr(0, cut);
  Refresh();
  SelectKey(key->first, parent);
}

void RegeditWindow::NewValue(uint32_t type) {
  const auto id = WritableKey(texts_[T::kEditorCannotCreateValue]);
  if (!id) return;
  const auto answer = prompts_->AskText(texts_[T::kEditorNewValue], texts_[T::kEditorNewValueLabel],
                                        FreeName(*id, texts_[T::kEditorNewValue], true));
  if (!answer) return;
  const std::string name = *answer;
  RegValue existing;
  // An empty answer is not refused as it is for keys, since it names the default value: it is
  // created if unset and reported as existing otherwise.
  if (store_.GetValue(*id, name, &existing).ok()) {
    TellError(texts_.Say(T::kEditorValueExists, {*answer}));
    return;
  }
  if (!Check(store_.SetValue(*id, name, type, EmptyData(type)),
             texts_.Say(T::kEditorCannotCreateNamedValue, {*answer}))) {
    return;
  }
  // Only the value list needs rebuilding, as no key changed. stamp_ keeps its old value, so if the
  // write moves the store's stamp, the next timer tick does a full refresh.
  ShowValues();
  SelectValue(name);
}

// Edits the data as text and encodes the answer again with the value's own type, so the type never
// changes here. Data that cannot be encoded is reported and the store stays as it was.
void RegeditWindow::ModifyValue() {
  const auto name = SelectedValue();
  if (!name) return;
  const auto id = WritableKey(texts_[T::kEditorCannotChangeValue]);
  if (!id) return;
  RegValue value;
  // The row of the unset default value has nothing to read, so editing starts from an empty
  // REG_SZ, and accepting it creates the value.
  if (!store_.GetValue(*id, *name, &value).ok()) value = {*name, kRegSz, StringData("")};
  const auto answer = prompts_->AskText(
      texts_.Say(T::kEditorEditTitle, {regfile::TypeName(value.type)}),
      texts_.Say(T::kEditorValueDataLabel, {ShownName(*name)}), EditText(value.type, value.data));
  if (!answer) return;
  std::string error;
  regfile::DataError fault = regfile::DataError::kNone;
  const auto data = regfile::EncodeData(value.type, *answer, "\\0", &error, &fault);
  // The message is built from `fault`, which selects a text in the window's language; the words in
  // `error` are not shown.
  if (!data) {
    TellError(texts_.Say(T::kEditorRefused, {texts_[T::kEditorCannotChangeValue],
                                             DataErrorText(texts_, fault, value.type)}));
    return;
  }
  if (!Check(store_.SetValue(*id, *name, value.type, *data), texts_[T::kEditorCannotChangeValue])) {
    return;
  }
  ShowValues();
  SelectValue(*name);
}

// The default value is known by its empty name, so it cannot be renamed, nor can another value
// take the empty name.
void RegeditWindow::RenameValue() {
  const auto name = SelectedValue();
  if (!name) return;
  if (name->empty()) {
    TellError(texts_[T::kEditorDefaultNotRenamed]);
    return;
  }
  const auto id = WritableKey(texts_[T::kEditorCannotRenameValue]);
  if (!id) return;
  const auto answer =
      prompts_->AskText(texts_[T::kEditorRenameValue], texts_[T::kEditorNewName], *name);
  if (!answer) return;
  const std::string fresh = *answer;
  if (fresh.empty()) {
    TellError(texts_.Say(T::kEditorRenameEmpty, {*name}));
    return;
  }
  // Another value's name; the value's own in another case is a rename.
  RegValue taken;
  // Without the comparison, changing "path" to "Path" would find the value itself and be refused
  // as taken.
  if (!EqualsIgnoreCase(fresh, *name) && store_.GetValue(*id, fresh, &taken).ok()) {
    TellError(texts_.Say(T::kEditorRenameValueTaken, {*name, fresh}));
    return;
  }
  if (!Check(store_.RenameValue(*id, *name, fresh),
             texts_.Say(T::kEditorCannotRenameNamed, {*name}))) {
    return;
  }
  ShowValues();
  SelectValue(fresh);
}

void RegeditWindow::DeleteValue() {
  const auto name = SelectedValue();
  if (!name) return;
  const auto id = WritableKey(texts_[T::kEditorCannotDeleteValue]);
  if (!id) return;
  RegValue existing;
  if (!store_.GetValue(*id, *name, &existing).ok()) return;  // "(value not set)": nothing there
  if (!prompts_->Confirm(texts_[T::kEditorConfirmValueDelete],
                         texts_[T::kEditorValueDeleteQuestion])) {
    return;
  }
  // No row is selected after the rebuild, so pressing Delete again does not go on to the next
  // value.
  if (!Check(store_.DeleteValue(*id, *name), texts_[T::kEditorCannotDeleteValue])) return;
  ShowValues();
}

// Collects the key with all the checks before the file is touched: a failed read or a name with a
// line break leaves an existing file as it was. The causes of failure end in one `problem` text,
// shown at the end. Success is silent, unlike in ImportFile.
void RegeditWindow::ExportKey() {
  const auto key = SelectedKey();
  if (!key) return;
  const auto file = prompts_->AskSaveFile(texts_[T::kEditorExportTitle]);
  if (!file) return;
  std::vector<regfile::RegFileKey> keys;
  const StoreStatus status = regfile::CollectExport(store_, key->first, key->second, &keys);
  std::string problem;
  if (!status.ok()) {
    problem = StoreText(texts_, status);
  } else if (const auto name = regfile::FirstNameWithLineBreak(keys)) {
    // Written anyway, such a name would cost its key or value on the next import.
    problem = name->value ? texts_.Say(T::kEditorValueNameBreak, {*name->value, name->key})
                          : texts_.Say(T::kEditorKeyNameBreak, {name->key});
  } else {
    try {
      ReplaceFileWhole(*file, regfile::WriteRegFile(keys, regfile::RegFileFormat::kUnicode));
    } catch (const EInOutError& e) {
      problem = texts_.Say(e);
    }
  }
  if (!problem.empty()) {
    TellError(texts_.Say(T::kEditorCannotExport, {KeyText(key->first, key->second)}) + "\n" +
              problem);
  }
}

// Reads and parses the whole file before changing the store, so an unreadable file or one refused
// by ReadRegFile changes nothing. Lines that were skipped do not stop the import; they are listed
// as warnings afterwards.
void RegeditWindow::ImportFile() {
  const auto file = prompts_->AskOpenFile(texts_[T::kEditorImportTitle]);
  if (!file) return;
  std::string problem;
  std::string warnings;
  std::string bytes;
  int err = 0;
  if (!ReadWholeFile(*file, &bytes, &err)) {
    problem = texts_.Say(T::kEditorCannotOpen, {texts_.Say(EInOutError::FromErrno(err))});
  } else {
    regfile::RegFileError header_error;
    const std::optional<regfile::RegFileContents> contents =
        regfile::ReadRegFile(bytes, &header_error);
    if (!contents) {
      problem = texts_.Say(T::kEditorInvalidFile, {std::to_string(header_error.line),
                                                   RegFileReason(texts_, header_error)});
    } else {
      for (const regfile::RegFileError& skipped : contents->skipped) {
        warnings += texts_.Say(T::kEditorLineSkipped,
                               {std::to_string(skipped.line), RegFileReason(texts_, skipped)}) +
                    "\n";
      }
      int failed_line = 0;
      const StoreStatus status = regfile::ApplyRegFileOps(store_, contents->ops, &failed_line);
      if (!status.ok()) {
        problem = StoreText(texts_, status);
        // A line number of 0 means that no line is known, so the sentence that names one is left
        // out.
        if (failed_line > 0) {
          problem += "\n" + texts_.Say(T::kEditorImportStopped, {std::to_string(failed_line)});
        }
      }
    }
  }
  // Done on failure too, as operations before the failing one may already have changed the store,
  // and before the message, so that the window behind it shows the present state.
  Refresh();
  // A problem takes precedence: when the import failed, the skipped lines are not listed.
  if (!problem.empty()) {
    TellError(texts_.Say(T::kEditorCannotImport, {*file}) + "\n" + problem);
  } else if (!warnings.empty()) {
    TellError(texts_.Say(T::kEditorImportWarnings, {*file}) + "\n" + warnings);
  } else {
    prompts_->Tell(texts_[T::kEditorTitle], texts_.Say(T::kEditorImported, {*file}), false);
  }
}

namespace {

// True when `text` (UTF-8, not empty) stands inside `within`, ASCII letters folded.
// Without regard to case, as names compare: "ДОМ" finds "дом".
bool Holds(const std::string& within, const std::string& text) {
  return UpperName(within).find(UpperName(text)) != std::string::npos;
}

}  // namespace

void RegeditWindow::Find() {
  const auto answer =
      prompts_->AskText(texts_[T::kEditorFind], texts_[T::kEditorFindLabel], find_text_);
  // Cancel and an empty answer both keep the earlier text, so Find Next still repeats the last
  // search. FindNext is called only with a text set, so the two methods cannot call each other
  // endlessly.
  if (!answer || answer->empty()) return;
  find_text_ = *answer;
  FindNext();
}

// Searches in the order of the tree, starting just after the present selection, which is the only
// record of where the last search stopped. From "A\B" it takes the rest of B's values, B's
// subkeys, the siblings after B, then the siblings after A, then the later roots. It does not
// begin again at the first root.
void RegeditWindow::FindNext() {
  if (find_text_.empty()) {
    Find();
    return;
  }
  std::optional<std::pair<Root, std::string>> key = SelectedKey();
  if (!key) key = std::make_pair(kRoots[0], std::string());
  // The values after the chosen one, or all of them when only the key is chosen.
  size_t first_value = 0;
  if (const auto value = SelectedValue()) {
    // Turns the selected row into the number of the next value. With an unset default in row 0,
    // row 3 is value 2: the loop gives 4, less 1 for that row is 3, the value after it.
    for (int i = 0; i < values_->topLevelItemCount(); ++i) {
      if (values_->topLevelItem(i) == values_->currentItem()) first_value = i + 1;
    }
    // The "(value not set)" row stands for no value of the store.
    if (values_->topLevelItemCount() > 0 &&
        values_->topLevelItem(0)->data(0, kAbsentRole).toBool() && first_value > 0) {
      --first_value;
    }
  }
  Root root = key->first;
  std::string path = key->second;
  if (FindInKey(root, path, first_value)) return;
  // Then the keys after this one: its later siblings, then those of each key above it.
  while (!path.empty()) {
    const size_t cut = path.rfind('\\');
    const std::string parent = cut == std::string::npos ? "" : path.substr(0, cut);
    const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    std::vector<std::string> siblings;
    if (const auto id = KeyOf(root, parent)) store_.ListSubkeys(*id, &siblings);
    // The flag is set after the test, so the key just searched is not searched again. If that key
    // is no longer listed, the flag stays false and this level is passed over.
    bool after = false;
    for (const std::string& sibling : siblings) {
      if (after && FindInSubtree(root, JoinPath(parent, sibling), sibling)) return;
      after = after || EqualsIgnoreCase(sibling, name);
    }
    path = parent;
  }
  // `root` comes from a tree item or from kRoots itself, so it is found and stepping past it is
  // valid. The names of the roots are not searched, only what lies in them.
  const Root* next = std::find(std::begin(kRoots), std::end(kRoots), root);
  for (++next; next != std::end(kRoots); ++next) {
    if (FindInKey(*next, "", 0)) return;
  }
  prompts_->Tell(texts_[T::kEditorFind], texts_[T::kEditorFindDone], false);
}

// The key's own name is tried before its contents. After a hit on the name no value is selected,
// so the next search goes on with this key's first value.
bool RegeditWindow::FindInSubtree(Root root, const std::string& path, const std::string& name) {
  if (Holds(name, find_text_)) {
    SelectKey(root, path);
    return true;
  }
  return FindInKey(root, path, 0);
}

// Searches the values from number `first_value`, then each subkey's tree, and selects the first
// hit. It and FindInSubtree call each other, one round per level of keys. Only the key where the
// search starts passes a number other than 0.
bool RegeditWindow::FindInKey(Root root, const std::string& path, size_t first_value) {
  const auto id = KeyOf(root, path);
  if (!id) return false;
  std::vector<RegValue> values;
  store_.ListValues(*id, &values);
  // In the value list's order: the default value first.
  std::stable_partition(values.begin(), values.end(),
                        [](const RegValue& v) { return v.name.empty(); });
  for (size_t i = first_value; i < values.size(); ++i) {
    const RegValue& v = values[i];
    // Data is compared as displayed, so "298" finds a DWORD of 0x12a. The default value has an
    // empty name here, so the word shown for it in the list is not found.
    if (Holds(v.name, find_text_) || Holds(DisplayData(v.type, v.data, texts_), find_text_)) {
      SelectKey(root, path);
      SelectValue(v.name);
      return true;
    }
  }
  std::vector<std::string> subkeys;
  store_.ListSubkeys(*id, &subkeys);
  for (const std::string& name : subkeys) {
    if (FindInSubtree(root, JoinPath(path, name), name)) return true;
  }
  return false;
}

// Rebuilds the tree and the values from the store, then restores the open keys, the chosen key and
// the chosen value by name, because all the old items are destroyed.
void RegeditWindow::Refresh() {
  // Taken before reading, so that a change arriving during the rebuild still differs from the
  // stamp and brings another refresh.
  stamp_ = store_.ChangeStamp();
  const auto key = SelectedKey();
  const auto value = SelectedValue();
  // The open keys, to open them again.
  std::vector<std::pair<Root, std::string>> open;
  std::vector<QTreeWidgetItem*> stack;
  for (int i = 0; i < keys_->topLevelItemCount(); ++i) stack.push_back(keys_->topLevelItem(i));
  while (!stack.empty()) {
    QTreeWidgetItem* item = stack.back();
    stack.pop_back();
    // Keys left open below a closed one are not recorded, since opening them again would open the
    // closed key too.
    if (!item->isExpanded()) continue;
    open.emplace_back(static_cast<Root>(item->data(0, kRootRole).toInt()),
                      FromBytes(item->data(0, kPathRole)));
    for (int i = 0; i < item->childCount(); ++i) stack.push_back(item->child(i));
  }
  {
    // Clearing the tree would otherwise report a changed current item and rebuild the value list
    // in the middle of this.
    const QSignalBlocker quiet(keys_);
    keys_->clear();
    for (Root root : kRoots) AddKeyItem(nullptr, root, "", RootFullName(root));
  }
  for (const auto& [root, path] : open) {
    // SelectKey opens only the keys above the one it selects, so the key itself is opened here.
    // Keys that have gone are passed over.
    if (SelectKey(root, path)) keys_->currentItem()->setExpanded(true);
  }
  // The chosen key, or the nearest key above it that is still there.
  if (key) {
    std::string path = key->second;
    // For "A\B\C" with B deleted it tries "A\B\C", "A\B" and then "A". The empty path is the root,
    // where the loop ends whatever the result.
    while (!SelectKey(key->first, path) && !path.empty()) {
      const size_t cut = path.rfind('\\');
      path = cut == std::string::npos ? "" : path.substr(0, cut);
    }
  }
  // Called directly because choosing a key that is already current sends no signal. The value is
  // selected after this, as the rebuild drops the selection.
  ShowValues();
  if (value) SelectValue(*value);
}

// Called by the timer once a second. Comparing stamps is enough to leave the tree alone while the
// store's stamp has not moved.
void RegeditWindow::RefreshIfChanged() {
  if (store_.ChangeStamp() != stamp_) Refresh();
}

}  // namespace vantorel::regedit
