// The registry key browser; see ViewReg.h.
#include "gui/ViewReg.h"

#include <iterator>

#include "controllist/control_list.h"
#include "gui/qt_application.h"
#include "gui/qt_form_builder.h"
#include "gui/qt_text.h"

namespace vantorel {
namespace {

// The roots in the order of ComboBox1's items; the third item reads "HKEY_CURRENT_USERS".
constexpr Root kItemRoots[] = {Root::kClassesRoot, Root::kUsers, Root::kCurrentUser,
                               Root::kLocalMachine, Root::kCurrentConfig};

// An empty list gives an empty text, which OpenAt turns into a lone "\" for the root itself.
std::string Join(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    if (!text.empty()) text += '\\';
    text += name;
  }
  return text;
}

}  // namespace

TViewRegForm::TViewRegForm(RegistryStore& store, const Services& services)
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      store_(store),
      services_(services) {
  setObjectName("ViewRegForm");
  setWindowTitle("Select a key");
  resize(436, 372);

  ComboBox1 = Make<QComboBox>(this, "ComboBox1", 8, 8, 300, 24);
  ComboBox1->setEditable(true);
  // Typed text must not become an item, because an item's index picks the root from kItemRoots.
  ComboBox1->setInsertPolicy(QComboBox::NoInsert);
  for (Root root : kItemRoots) {
    // The browser's own caption for HKEY_CURRENT_USER has an S at its end.
    ComboBox1->addItem(root == Root::kCurrentUser ? QString("HKEY_CURRENT_USERS")
                                                  : QString::fromLatin1(RootFullName(root)));
  }
  Button1 = MakeCaptioned<QPushButton>(this, "Button1", "...", 314, 8, 36, 24);
  Label1 = Make<QLabel>(this, "Label1", 8, 38, 420, 18);
  Label2 = Make<QLabel>(this, "Label2", 8, 60, 206, 18);
  Label3 = Make<QLabel>(this, "Label3", 222, 60, 206, 18);
  Tree = Make<QListWidget>(this, "Tree", 8, 80, 206, 240);
  Tree->setContextMenuPolicy(Qt::CustomContextMenu);
  Parameters = Make<QListWidget>(this, "Parameters", 222, 80, 206, 240);
  Button2 = Make<QPushButton>(this, "Button2", 8, 332, 160, 30);
  Button3 = Make<QPushButton>(this, "Button3", 348, 332, 80, 30);

  // The lists grow with the window, the buttons take the room their captions need, and a long
  // path is cut at the window's edge instead of widening it.
  Label1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  Button1->setFixedWidth(Button1->width());  // "..." as designed
  Column({Row({{ComboBox1, 1}, Button1}),
          Label1,
          {Row({{Column({Label2, {Tree, 1}}), 1}, {Column({Label3, {Parameters, 1}}), 1}}), 1},
          Row({Button2, Cell::Space(), Button3})},
         this);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  Addforcontrol1 = PopupMenu1->addAction(QString());
  Addforcontrol1->setObjectName("Addforcontrol1");

  // Connected after the items are in: the first item added to an empty combo box becomes current
  // and would run ComboBox1Change on a half-built form.
  Dialogs* d = services_.dialogs;
  // A choice from the list and typed text both change the box's text.
  connect(ComboBox1, &QComboBox::currentTextChanged, this, Guard(d, [this] { ComboBox1Change(); }));
  connect(Tree, &QListWidget::itemDoubleClicked, this, Guard(d, [this] { TreeC1(); }));
  // The position comes in the viewport's coordinates. A disabled list gets no menu, since its one
  // line is the hint and not a key.
  connect(Tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (Tree->isEnabled()) PopupMenu1->popup(Tree->viewport()->mapToGlobal(at));
  });
  connect(Button1, &QPushButton::clicked, this, Guard(d, [this] { Button1Click(); }));
  connect(Button2, &QPushButton::clicked, this, Guard(d, [this] { Button2Click(); }));
  connect(Addforcontrol1, &QAction::triggered, this, Guard(d, [this] { Addforcontrol1Click(); }));
  connect(Button3, &QPushButton::clicked, this, Guard(d, [this] { Button3Click(); }));

  // The empty caption leaves the title set above in place.
  Reset(BrowserTexts{}, std::string());
}

void TViewRegForm::ShowInitial(const BrowserTexts& texts, const std::string& control_list_path) {
  Reset(texts, control_list_path);
  // show() would leave a minimised window minimised, so that bit is cleared first.
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
}

void TViewRegForm::Reset(const BrowserTexts& texts, const std::string& control_list_path) {
  control_list_path_ = control_list_path;
  if (!texts.caption.empty()) setWindowTitle(UiText(texts.caption));
  Button2->setText(UiText(texts.add));
  Addforcontrol1->setText(UiText(texts.add));
  Button3->setText(UiText(texts.close));
  Label2->setText(UiText(texts.key_names));
  Label3->setText(UiText(texts.parameters));

  root_.reset();
  path_.clear();
  {
    // Without the blocker, clearing the box would run ComboBox1Change in the middle of the reset.
    const QSignalBlocker quiet(ComboBox1);
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->setEditText(QString());
  }
  Tree->clear();
  Tree->addItem(UiText(texts.hint));
  // Button2Click tests this state, which keeps the hint line from being taken for a key name.
  Tree->setEnabled(false);
  Parameters->clear();
  Button1->setEnabled(false);
  Label1->clear();
}

// Takes the path as a parameter, so that TreeC1 can try a key before moving to it. The names
// {"Software", "Run"} open "\Software\Run".
bool TViewRegForm::OpenAt(TRegistry& reg, const std::vector<std::string>& path) const {
  if (!root_) return false;
  reg.SetRootKey(*root_);
  return reg.OpenKey("\\" + Join(path), false);
}

// The label is set and both lists are emptied before the key is opened, so a key that fails to
// open shows its path over empty lists, not the names of the key before.
void TViewRegForm::ShowCurrentKey() {
  Label1->setText(UiText(Join(path_)));
  Tree->clear();
  Parameters->clear();
  TRegistry reg(store_);
  if (!OpenAt(reg, path_)) return;
  std::vector<std::string> names;
  reg.GetValueNames(names);
  for (const std::string& name : names) Parameters->addItem(UiText(name));
  // The vector has just held the value names; emptied, it cannot carry one of them into Tree.
  names.clear();
  reg.GetKeyNames(names);
  for (const std::string& name : names) Tree->addItem(UiText(name));
}

// Runs at each change of the text, so also while a name is being typed. The path is cleared even
// when no item matches, which takes the lists back to the top of the root chosen before.
void TViewRegForm::ComboBox1Change() {
  Button1->setEnabled(true);
  // Typed text names an item only when it matches one exactly.
  const int index = ComboBox1->findText(ComboBox1->currentText(), Qt::MatchFixedString);
  // MatchFixedString ignores case: "hkey_current_users" finds item 2 and gives Root::kCurrentUser.
  // Without a match the index is -1 and `root_` stays as it was.
  if (index >= 0 && index < static_cast<int>(std::size(kItemRoots))) root_ = kItemRoots[index];
  Tree->setEnabled(true);
  path_.clear();
  ShowCurrentKey();
}

void TViewRegForm::TreeC1() {
  QListWidgetItem* item = Tree->currentItem();
  if (!root_ || item == nullptr || !item->isSelected()) return;
  // The step is tried on a copy, and `path_` takes it over only once the key has opened.
  std::vector<std::string> entered = path_;
  entered.push_back(ProgramText(item->text()));
  TRegistry reg(store_);
  if (OpenAt(reg, entered)) path_ = std::move(entered);
  ShowCurrentKey();
}

void TViewRegForm::Button1Click() {
  // pop_back on an empty vector is undefined, hence the test.
  if (!path_.empty()) path_.pop_back();
  ShowCurrentKey();
}

void TViewRegForm::Button2Click() {
  QListWidgetItem* item = Tree->currentItem();
  if (!root_ || !Tree->isEnabled() || item == nullptr || !item->isSelected()) return;
  // Built on a copy, so the browser stays where it is: with `path_` holding "Software" and "Run"
  // selected, the entry's path is "\Software\Run".
  std::vector<std::string> key = path_;
  key.push_back(ProgramText(item->text()));
  const std::string path = "\\" + Join(key);
  // The callback, when set, takes the place of the append below; the entry is not written here as
  // well.
  if (put_under_control) {
    put_under_control(RootAbbreviation(*root_), path);
  } else {
    AppendControlEntry(control_list_path_, RootAbbreviation(*root_), path);
  }
}

}  // namespace vantorel
