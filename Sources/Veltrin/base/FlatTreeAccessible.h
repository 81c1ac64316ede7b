#pragma once

#include <QAccessibleWidget>
#include <QHash>
#include <QObject>

class QTreeWidget;

namespace veltrin {

// How a screen reader reads a QTreeWidget that lists entries in columns, without branches or
// hidden rows (the file panels' listings): a tree of the header's cells, then each entry's cells
// row by row, named by their text and described by their accessible description, numbered as
// the view numbers them in its focus and selection events.
//
// Each cell's interface is made once and lives no longer than what it stands for: it goes with
// the list, and when entries are added, removed or sorted anew. Qt's own reading of a tree makes
// a new interface each time a cell is asked for and never takes one back, so a listing taken
// down left behind interfaces that answer for nothing, and the desktop's bridge, asked about a
// cell a screen reader met during its walk, warned that it was invalid. A cell asked for after
// its listing changed is simply not there any more. Main thread only.
class FlatTreeAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
  public:
    explicit FlatTreeAccessible(QTreeWidget* tree);
    ~FlatTreeAccessible() override;

    // Gives every QTreeWidget this interface; registers with Qt once however often it is called.
    static void install();

    void* interface_cast(QAccessible::InterfaceType type) override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    QAccessibleInterface* cellAt(int row, int column) const override;
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QString columnDescription(int column) const override;
    QString rowDescription(int) const override { return {}; }
    int columnCount() const override;
    int rowCount() const override;
    int selectedCellCount() const override;
    int selectedColumnCount() const override;
    int selectedRowCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QList<int> selectedColumns() const override;
    QList<int> selectedRows() const override;
    bool isColumnSelected(int column) const override;
    bool isRowSelected(int row) const override;
    // Rows are picked whole: a row is picked as a click picks it (alone unless the list picks
    // several), and a column neither picked nor left.
    bool selectRow(int row) override;
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override;
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent* event) override;

  private:
    QTreeWidget* tree() const;
    // The child index of the cell of `index`: the header's cells come first.
    int childIndex(const QModelIndex& index) const;
    // Takes back every cell handed out.
    void forgetCells() const;

    QObject watch_;                              // the context of the model's signals
    mutable QHash<int, QAccessible::Id> cells_;  // by child index
};

}  // namespace veltrin
