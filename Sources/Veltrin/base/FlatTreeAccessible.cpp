/*
 * Presents a QTreeWidget to assistive technology as one flat run of cells.
 * FlatTreeAccessible::child() makes a cell when its number is first asked for, registers it with
 * QAccessible and keeps its id in cells_, so a later request gets the same object. Cells hold only
 * the tree and their section or index, and find their list again through QAccessible. Model
 * signals connected in the constructor drop the cells when the numbering may have changed.
 * Selection is read from and written to the tree's selection model, and a cell's toggle action
 * goes through the list's row methods.
 */
#include "Veltrin/base/FlatTreeAccessible.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTreeWidget>
#include <utility>

#include "Veltrin/base/AccessibleFactory.h"

namespace veltrin {

namespace {

// QAccessible caches one interface per object, so this yields the same list each time, which is
// what lets indexOfChild() compare a cell's parent with `this`. A tree already destroyed gives
// null.
QAccessibleInterface* listOf(QTreeWidget* tree) {
    return tree ? QAccessible::queryAccessibleInterface(tree) : nullptr;
}

// A cell of the listing: no object, no children and no text to set, read through its tree,
// which may go before the cell does.
class ListCell : public QAccessibleInterface {
  public:
    explicit ListCell(QTreeWidget* tree) : tree_(tree) {}

    QObject* object() const override { return nullptr; }
    QAccessibleInterface* parent() const override { return listOf(tree_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}

  protected:
    QPointer<QTreeWidget> tree_;
};

// One of the header's cells, by its section.
class HeaderCell : public ListCell {
  public:
    HeaderCell(QTreeWidget* tree, int section) : ListCell(tree), section_(section) {}

    bool isValid() const override {
        // Only the upper bound needs a check: child() makes header cells from indexes already
        // known to be zero or more.
        return tree_ && section_ < tree_->model()->columnCount(tree_->rootIndex());
    }
    QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
    int section() const { return section_; }

    QString text(QAccessible::Text kind) const override {
        if (!isValid() || (kind != QAccessible::Name && kind != QAccessible::Description))
            return {};
        const auto* model = tree_->model();
        if (kind == QAccessible::Description)
            return model->headerData(section_, Qt::Horizontal, Qt::AccessibleDescriptionRole)
                .toString();
        // A text set for screen readers wins over the label shown; the label is the fallback,
        // while a description has none.
        const auto name =
            model->headerData(section_, Qt::Horizontal, Qt::AccessibleTextRole).toString();
        return name.isEmpty() ? model->headerData(section_, Qt::Horizontal).toString() : name;
    }

    QRect rect() const override {
        if (!isValid())
            return {};
        const auto* header = tree_->header();
        const QPoint origin = header->mapToGlobal(QPoint(0, 0));
        // The section's position already takes horizontal scrolling into account. With the header
        // at (100, 50), 24 high, and a section 60 wide at position 80, the cell is at (180, 50),
        // 60 by 24.
        return {origin.x() + header->sectionViewportPosition(section_), origin.y(),
                header->sectionSize(section_), header->height()};
    }

    QAccessible::State state() const override {
        QAccessible::State state;
        if (isValid()) {
            state.invisible = !tree_->header()->isVisible();
            state.disabled = !tree_->header()->isEnabled();
        }
        return state;
    }

  private:
    int section_;
};

// One entry's cell in one column: its text, its place in the table, whether it is picked or
// the keyboard is on it, and picking it.
class EntryCell : public ListCell,
                  public QAccessibleTableCellInterface,
                  public QAccessibleActionInterface {
  public:
    EntryCell(QTreeWidget* tree, const QModelIndex& index) : ListCell(tree), index_(index) {}

    bool isValid() const override { return tree_ && index_.isValid(); }
    QAccessible::Role role() const override { return QAccessible::TreeItem; }
    const QPersistentModelIndex& index() const { return index_; }

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The caller gets a bare void pointer, so the cast to the exact base must happen here:
        // with several bases, each one lies at its own address inside the cell.
        if (type == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface*>(this);
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QString text(QAccessible::Text kind) const override {
        if (!isValid())
            return {};
        if (kind == QAccessible::Description)
            return index_.data(Qt::AccessibleDescriptionRole).toString();
        if (kind != QAccessible::Name)
            return {};
        const auto name = index_.data(Qt::AccessibleTextRole).toString();
        return name.isEmpty() ? index_.data(Qt::DisplayRole).toString() : name;
    }

    QRect rect() const override {
        if (!isValid())
            return {};
        // visualRect() answers in the viewport's coordinates, which start below the header, so the
        // mapping to the screen goes through the viewport and not the tree.
        const QRect shown = tree_->visualRect(index_);
        if (shown.isNull())
            return {};
        return {tree_->viewport()->mapToGlobal(shown.topLeft()), shown.size()};
    }

    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid())
            return state;
        const QRect list(tree_->mapToGlobal(QPoint(0, 0)), tree_->size());
        // An empty rect intersects nothing, so a cell without a place on screen counts as
        // invisible too. A cell partly inside the list counts as visible.
        state.invisible = !list.intersects(rect());
        const auto* picks = tree_->selectionModel();
        state.selected = picks->isSelected(index_);
        // The current index alone decides this, whether or not the tree holds the keyboard focus.
        state.focused = picks->currentIndex() == index_;
        if (index_.flags() & Qt::ItemIsSelectable) {
            state.selectable = true;
            state.focusable = true;
            // These two exclude each other; in single and contiguous selection neither is set.
            state.multiSelectable = tree_->selectionMode() == QAbstractItemView::MultiSelection;
            state.extSelectable = tree_->selectionMode() == QAbstractItemView::ExtendedSelection;
        }
        return state;
    }

    bool isSelected() const override {
        return isValid() && tree_->selectionModel()->isSelected(index_);
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override {
        auto* list = listOf(tree_);
        if (!isValid() || list == nullptr)
            return {};
        // Header cells take the first child numbers, so a column's number is also the child index
        // of its header.
        return {list->child(index_.column())};
    }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return index_.column(); }
    int rowIndex() const override { return index_.row(); }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return listOf(tree_); }

    QStringList actionNames() const override { return {toggleAction()}; }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    // Toggling picks the entry's row, or leaves it.
    void doAction(const QString& name) override {
        auto* list = listOf(tree_);
        if (name != toggleAction() || !isValid() || list == nullptr)
            return;
        // Going through the list's table interface applies the selection mode's rules in
        // selectRow() and unselectRow(), which may refuse; the refusal is not passed on.
        auto* rows = list->tableInterface();
        if (isSelected())
            rows->unselectRow(index_.row());
        else
            rows->selectRow(index_.row());
    }

  private:
    // Persistent, so it follows its entry when rows shift and turns invalid when the entry is
    // removed, which isValid() relies on.
    QPersistentModelIndex index_;
};

}  // namespace

FlatTreeAccessible::FlatTreeAccessible(QTreeWidget* tree)
    : QAccessibleWidget(tree, QAccessible::Tree) {
    // Any change of the entries or their order renumbers the cells: those handed out go, and
    // are made anew when asked for.
    const auto* model = tree->model();
    // The list is no QObject, so watch_ serves as the connections' context: it is destroyed with
    // the list and takes them along, and the captured `this` is not used after that.
    const auto forget = [this] { forgetCells(); };
    // With 3 columns, child 3 is the first cell of row 0. After an insertion on top, that cell's
    // index moves to row 1, whose number is 6, yet cells_ would still hand it out as child 3.
    QObject::connect(model, &QAbstractItemModel::rowsInserted, &watch_, forget);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, &watch_, forget);
    QObject::connect(model, &QAbstractItemModel::rowsMoved, &watch_, forget);
    QObject::connect(model, &QAbstractItemModel::columnsInserted, &watch_, forget);
    QObject::connect(model, &QAbstractItemModel::columnsRemoved, &watch_, forget);
    QObject::connect(model, &QAbstractItemModel::columnsMoved, &watch_, forget);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, &watch_, forget);
    QObject::connect(model, &QAbstractItemModel::modelReset, &watch_, forget);
}

// The cells are registered with QAccessible and not owned by a C++ member, so they would outlive
// the list without this.
FlatTreeAccessible::~FlatTreeAccessible() {
    forgetCells();
}

void FlatTreeAccessible::install() {
    AccessibleFactory<FlatTreeAccessible, QTreeWidget>::install();
}

QTreeWidget* FlatTreeAccessible::tree() const {
    // The constructor accepts nothing but a QTreeWidget, so the cast holds.
    return static_cast<QTreeWidget*>(widget());
}

// Deleting by id both unregisters and destroys a cell, so a raw pointer obtained from child()
// earlier must not be used afterwards. Const because child() const fills the same mutable hash.
void FlatTreeAccessible::forgetCells() const {
    for (const auto id : std::as_const(cells_))
        QAccessible::deleteAccessibleInterface(id);
    cells_.clear();
}

void* FlatTreeAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

int FlatTreeAccessible::columnCount() const {
    return tree()->model()->columnCount(tree()->rootIndex());
}

int FlatTreeAccessible::rowCount() const {
    return tree()->model()->rowCount(tree()->rootIndex());
}

int FlatTreeAccessible::childCount() const {
    // The extra row is the header: 4 entries in 3 columns make 15 children.
    return (rowCount() + 1) * columnCount();
}

int FlatTreeAccessible::childIndex(const QModelIndex& index) const {
    // The inverse of the division in child(), and the two must change together. With 3 columns,
    // row 2 and column 1 give 3 * 3 + 1 = 10; child(10) finds row 10 / 3 - 1 = 2 and column 10 % 3
    // = 1.
    return (index.row() + 1) * columnCount() + index.column();
}

QAccessibleInterface* FlatTreeAccessible::child(int index) const {
    const int columns = columnCount();
    // Without columns there are no children, so the divisions below never meet a zero.
    if (index < 0 || index >= childCount() || columns == 0)
        return nullptr;
    if (const auto made = cells_.constFind(index); made != cells_.constEnd())
        return QAccessible::accessibleInterface(*made);
    QAccessibleInterface* cell = nullptr;
    if (index < columns) {
        cell = new HeaderCell(tree(), index);
    } else {
        const auto entry =
            tree()->model()->index(index / columns - 1, index % columns, tree()->rootIndex());
        cell = new EntryCell(tree(), entry);
    }
    // Registering hands the cell to QAccessible, which keeps it until forgetCells() deletes it by
    // this id.
    cells_.insert(index, QAccessible::registerAccessibleInterface(cell));
    return cell;
}

int FlatTreeAccessible::indexOfChild(const QAccessibleInterface* child) const {
    if (const auto* header = dynamic_cast<const HeaderCell*>(child))
        return header->isValid() && header->parent() == this ? header->section() : -1;
    if (const auto* entry = dynamic_cast<const EntryCell*>(child))
        return entry->isValid() && entry->parent() == this ? childIndex(entry->index()) : -1;
    return -1;
}

QAccessibleInterface* FlatTreeAccessible::childAt(int x, int y) const {
    const auto* viewport = tree()->viewport();
    // indexAt() expects viewport coordinates, while the caller passes screen ones. The empty space
    // below the last entry has no index and gives null.
    const auto index = tree()->indexAt(viewport->mapFromGlobal(QPoint(x, y)));
    return index.isValid() ? child(childIndex(index)) : nullptr;
}

QAccessibleInterface* FlatTreeAccessible::focusChild() const {
    const auto current = tree()->currentIndex();
    return current.isValid() ? child(childIndex(current)) : nullptr;
}

QAccessibleInterface* FlatTreeAccessible::cellAt(int row, int column) const {
    // Row and column are checked apart because child() sees only the combined number: with 3
    // columns, row 0 and column 3 would make 6, the first cell of row 1.
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return nullptr;
    return child((row + 1) * columnCount() + column);
}

QString FlatTreeAccessible::columnDescription(int column) const {
    // The label as shown, without the accessible text that HeaderCell::text() prefers.
    return tree()->model()->headerData(column, Qt::Horizontal).toString();
}

int FlatTreeAccessible::selectedCellCount() const {
    // Counts cells, not rows: two whole rows in 3 columns make 6.
    return static_cast<int>(tree()->selectionModel()->selectedIndexes().size());
}

int FlatTreeAccessible::selectedColumnCount() const {
    return static_cast<int>(selectedColumns().size());
}

int FlatTreeAccessible::selectedRowCount() const {
    return static_cast<int>(selectedRows().size());
}

QList<QAccessibleInterface*> FlatTreeAccessible::selectedCells() const {
    QList<QAccessibleInterface*> cells;
    for (const auto& index : tree()->selectionModel()->selectedIndexes())
        cells << child(childIndex(index));
    return cells;
}

QList<int> FlatTreeAccessible::selectedColumns() const {
    QList<int> columns;
    // The selection model lists a column here only when it is selected in all rows.
    for (const auto& index : tree()->selectionModel()->selectedColumns())
        columns << index.column();
    return columns;
}

QList<int> FlatTreeAccessible::selectedRows() const {
    QList<int> rows;
    // Only rows selected across all columns are listed, so a partly selected row adds to
    // selectedCellCount() but not to selectedRowCount().
    for (const auto& index : tree()->selectionModel()->selectedRows())
        rows << index.row();
    return rows;
}

bool FlatTreeAccessible::isColumnSelected(int column) const {
    return tree()->selectionModel()->isColumnSelected(column, tree()->rootIndex());
}

bool FlatTreeAccessible::isRowSelected(int row) const {
    return tree()->selectionModel()->isRowSelected(row, tree()->rootIndex());
}

bool FlatTreeAccessible::selectRow(int row) {
    const auto index = tree()->model()->index(row, 0, tree()->rootIndex());
    const auto mode = tree()->selectionMode();
    // A row out of range yields an invalid index and is refused here.
    if (!index.isValid() || mode == QAbstractItemView::NoSelection)
        return false;
    // The selection model does not enforce the view's mode, so without clearing first a second row
    // would be added to the one already selected. In the multi and extended modes the rows add up.
    if (mode == QAbstractItemView::SingleSelection ||
        mode == QAbstractItemView::ContiguousSelection)
        tree()->clearSelection();
    // The Rows flag widens the index in column 0 to the whole row. The current index stays where
    // it was.
    tree()->selectionModel()->select(index,
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    return true;
}

bool FlatTreeAccessible::unselectRow(int row) {
    const auto index = tree()->model()->index(row, 0, tree()->rootIndex());
    // A row that is not selected across all its columns is refused, and the selection is left as
    // it is.
    if (!index.isValid() || !isRowSelected(row))
        return false;
    // One picked alone stays picked where the user could not leave it either.
    if (tree()->selectionMode() == QAbstractItemView::SingleSelection && selectedRowCount() == 1)
        return false;
    tree()->selectionModel()->select(index,
                                     QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    return true;
}

// A second way to the same clearing, beside the model's signals; when both come for one change,
// the later finds cells_ empty unless cells were made in between.
void FlatTreeAccessible::modelChange(QAccessibleTableModelChangeEvent*) {
    forgetCells();
}

}  // namespace veltrin
