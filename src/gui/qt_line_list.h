// Lists of report lines (the Changes list, the journal view) that stay cheap however many lines
// they hold. A plain list lays out every row again, text and all, each time rows are added, so a
// burst of reports into a list of tens of thousands of lines held the window up for a second and
// more per tick. Here every row is one line high and as wide as the widest line the list was
// given, and each line's size is taken once, when the list first lays it out: adding lines costs
// the new lines only. The rows keep every line whole; only their sizes are shared.
#pragma once

#include <QListWidget>
#include <QSize>
#include <QStyledItemDelegate>

namespace vantorel {

class LineListSizer : public QStyledItemDelegate {
  Q_OBJECT

 public:
  // Becomes the item delegate of `list` (which owns it) and gives the list rows of one size.
  explicit LineListSizer(QListWidget* list);

  // The shared size of every row: the widest and highest of the lines measured so far, after
  // measuring those added since the last call.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // A row's tooltip is its whole line (as far as a row draws it), broken into lines that fit a
  // screen: a report that runs past the list's right edge can still be read in full.
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

  // How many lines have been measured since the list was made (each is measured once while the
  // list's font and style stay).
  long measured() const { return measured_total_; }

 protected:
  // A new font or style changes every line's size: all are measured again.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QListWidget* list_;
  mutable int measured_rows_ = 0;  // rows 0 .. measured_rows_ - 1 are in size_
  mutable QSize size_;
  mutable long measured_total_ = 0;
};

}  // namespace vantorel
