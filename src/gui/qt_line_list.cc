#include "gui/qt_line_list.h"

#include <QEvent>
#include <QHelpEvent>
#include <QToolTip>
#include <algorithm>

#include "gui/qt_text.h"

namespace vantorel {

LineListSizer::LineListSizer(QListWidget* list) : QStyledItemDelegate(list), list_(list) {
  list->setItemDelegate(this);
  // The view then asks this delegate for one size per layout instead of one per row.
  list->setUniformItemSizes(true);
  QAbstractItemModel* model = list->model();
  // Lines are added at the end; a row inserted before the measured ones is measured with the
  // rest by taking the measured count back to it.
  connect(model, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int first, int) {
            measured_rows_ = std::min(measured_rows_, first);
          });
  connect(model, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex& top_left, const QModelIndex&) {
            measured_rows_ = std::min(measured_rows_, top_left.row());
          });
  // Rows that go leave the size as it is (a little room to the right at worst), except that an
  // emptied list starts again from nothing.
  connect(model, &QAbstractItemModel::rowsRemoved, this,
          [this](const QModelIndex&, int first, int last) {
            if (first < measured_rows_) {
              measured_rows_ -= std::min(measured_rows_, last + 1) - first;
            }
            if (list_->count() == 0) {
              measured_rows_ = 0;
              size_ = QSize();
            }
          });
  connect(model, &QAbstractItemModel::modelReset, this, [this] {
    measured_rows_ = 0;
    size_ = QSize();
  });
  list->installEventFilter(this);
}

bool LineListSizer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ &&
      (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)) {
    measured_rows_ = 0;
    size_ = QSize();
  }
  return QStyledItemDelegate::eventFilter(watched, event);
}

bool LineListSizer::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                              const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (event->type() != QEvent::ToolTip || !index.isValid()) {
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }
  const QListWidgetItem* item = list_->item(index.row());
  if (item == nullptr) return false;
  QToolTip::showText(event->globalPos(), TipText(DrawnText(LineOfItem(*item))), view);
  return true;
}

QSize LineListSizer::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QAbstractItemModel* model = index.model() != nullptr ? index.model() : list_->model();
  const int rows = model->rowCount();
  for (int row = std::max(measured_rows_, 0); row < rows; ++row) {
    const QSize one = QStyledItemDelegate::sizeHint(option, model->index(row, 0));
    size_ = size_.isValid() ? size_.expandedTo(one) : one;
    ++measured_total_;
  }
  measured_rows_ = rows;
  return size_.isValid() ? size_ : QStyledItemDelegate::sizeHint(option, index);
}

}  // namespace vantorel
