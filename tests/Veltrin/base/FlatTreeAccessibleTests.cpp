#include "Veltrin/base/FlatTreeAccessible.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QTreeWidget>
#include <memory>
#include <vector>

namespace veltrin {
namespace {

// A listing of entries in two columns, each entry's name described as a file or a folder,
// read out through the interface under test.
struct Listing {
    std::unique_ptr<QTreeWidget> tree = std::make_unique<QTreeWidget>();
    QAccessibleInterface* read = nullptr;

    explicit Listing(const QStringList& names) {
        FlatTreeAccessible::install();
        tree->setHeaderLabels({"Name", "Size"});
        tree->setRootIsDecorated(false);
        tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
        for (const auto& name : names) {
            auto* item = new QTreeWidgetItem(tree.get(), {name, QString::number(name.size())});
            item->setData(0, Qt::AccessibleDescriptionRole, name.contains('.') ? "File" : "Folder");
        }
        tree->show();
        read = QAccessible::queryAccessibleInterface(tree.get());
    }

    QString heard(int row, int column) const {
        return read->tableInterface()->cellAt(row, column)->text(QAccessible::Name);
    }

    // The identifiers of every cell, header first, as a screen reader's walk meets them.
    std::vector<QAccessible::Id> walk() const {
        std::vector<QAccessible::Id> met;
        for (int index = 0; index < read->childCount(); ++index)
            met.push_back(QAccessible::uniqueId(read->child(index)));
        return met;
    }
};

int stillThere(const std::vector<QAccessible::Id>& met) {
    int there = 0;
    for (const auto id : met)
        there += QAccessible::accessibleInterface(id) != nullptr;
    return there;
}

// The header's cells, then each entry's cells row by row, each named by its text and described
// as the entry says, counted where it is met and one interface however often asked for.
TEST(FlatTreeAccessible, ReadsTheHeaderThenEachEntryRowByRow) {
    Listing listing({"b.jpg", "a"});
    auto* read = listing.read;
    EXPECT_EQ(read->role(), QAccessible::Tree);
    ASSERT_EQ(read->childCount(), 6);
    const struct {
        int index;
        QAccessible::Role role;
        QString name;
        QString description;
    } cells[] = {
        {0, QAccessible::ColumnHeader, "Name", ""},  {1, QAccessible::ColumnHeader, "Size", ""},
        {2, QAccessible::TreeItem, "b.jpg", "File"}, {3, QAccessible::TreeItem, "5", ""},
        {4, QAccessible::TreeItem, "a", "Folder"},   {5, QAccessible::TreeItem, "1", ""}};
    for (const auto& cell : cells) {
        SCOPED_TRACE(cell.index);
        auto* child = read->child(cell.index);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(read->child(cell.index), child);
        EXPECT_EQ(child->role(), cell.role);
        EXPECT_EQ(child->text(QAccessible::Name), cell.name);
        EXPECT_EQ(child->text(QAccessible::Description), cell.description);
        EXPECT_EQ(child->parent(), read);
        EXPECT_EQ(read->indexOfChild(child), cell.index);
    }
    auto* table = read->tableInterface();
    EXPECT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->columnCount(), 2);
    EXPECT_EQ(table->cellAt(1, 0), read->child(4));
    EXPECT_EQ(table->cellAt(2, 0), nullptr);
    EXPECT_EQ(read->child(6), nullptr);
}

// The keyboard's entry is the focused child, and toggling a cell picks its row or leaves it.
TEST(FlatTreeAccessible, TellsTheFocusedEntryAndPicksRows) {
    Listing listing({"a", "b", "c"});
    listing.tree->setCurrentItem(listing.tree->topLevelItem(1), 0, QItemSelectionModel::NoUpdate);
    EXPECT_EQ(listing.read->focusChild(), listing.read->child(4));
    EXPECT_TRUE(listing.read->child(4)->state().focused);
    auto* cell = listing.read->tableInterface()->cellAt(2, 1);
    cell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(listing.tree->topLevelItem(2)->isSelected());
    EXPECT_TRUE(cell->tableCellInterface()->isSelected());
    EXPECT_EQ(listing.read->tableInterface()->selectedRows(), QList<int>{2});
    cell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(listing.tree->topLevelItem(2)->isSelected());
}

// Whatever renumbers the cells (entries sorted anew, added or removed) takes back those handed
// out, and so does the listing going: none is left answering for nothing.
TEST(FlatTreeAccessible, CellsGoWhenTheListingChangesOrGoes) {
    Listing listing({"a", "c", "b"});
    auto met = listing.walk();
    listing.tree->sortItems(0, Qt::DescendingOrder);
    EXPECT_EQ(stillThere(met), 0) << "sorted";
    EXPECT_EQ(listing.heard(0, 0), "c");
    met = listing.walk();
    delete listing.tree->takeTopLevelItem(0);
    EXPECT_EQ(stillThere(met), 0) << "removed";
    EXPECT_EQ(listing.heard(0, 0), "b");
    met = listing.walk();
    listing.tree->addTopLevelItem(new QTreeWidgetItem({"d"}));
    EXPECT_EQ(stillThere(met), 0) << "added";
    met = listing.walk();
    met.push_back(QAccessible::uniqueId(listing.read));
    listing.tree.reset();
    EXPECT_EQ(stillThere(met), 0) << "the listing gone";
}

}  // namespace
}  // namespace veltrin
