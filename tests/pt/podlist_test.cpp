// pt::_podlist and its typed face: counts, zero fill, capacity, moves.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "ptypes.h"

namespace {

// Exercises the untyped pt::_podlist, which knows its items just by their size in bytes, and
// pt::tpodlist, which adds the item type. The tests cover zero filling, capacity against count,
// shifting on insert and delete, and refused arguments.
struct Cell {
    std::uint32_t a;
    std::uint16_t b;
};

TEST(PodListTest, GrowingZeroFillsAndShrinkingKeepsTheFirstItems) {
    pt::_podlist list(static_cast<int>(sizeof(Cell)));
    EXPECT_EQ(list.get_itemsize(), static_cast<int>(sizeof(Cell)));
    list.set_count(3, true);
    for (int i = 0; i < 3; ++i) {
        auto* c = static_cast<Cell*>(list.doget(i));
        EXPECT_EQ(c->a, 0u);
        EXPECT_EQ(c->b, 0u);
        // Nonzero marks, so that old contents would show after the list shrinks and grows again.
        c->a = static_cast<std::uint32_t>(100 + i);
    }
    list.set_count(1);
    list.set_count(3, true);  // regrown items are zero again, not stale
    EXPECT_EQ(static_cast<Cell*>(list.doget(0))->a, 100u);
    EXPECT_EQ(static_cast<Cell*>(list.doget(1))->a, 0u);
    EXPECT_EQ(static_cast<Cell*>(list.doget(2))->a, 0u);
}

TEST(PodListTest, CapacityNeverDropsItemsAndGrowMakesRoom) {
    pt::_podlist list(4);
    list.set_capacity(10);
    EXPECT_GE(list.get_capacity(), 10);
    EXPECT_EQ(list.get_count(), 0);
    list.set_count(6);
    // A capacity below the count is not honoured: the six items stay, and so does room for them.
    list.set_capacity(2);
    EXPECT_EQ(list.get_count(), 6);
    EXPECT_GE(list.get_capacity(), 6);
    for (int i = 0; i < 40; ++i) {
        // grow must leave at least one free place before the count goes up by one.
        list.grow();
        EXPECT_GT(list.get_capacity(), list.get_count());
        list.set_count(list.get_count() + 1);
    }
}

TEST(PodListTest, TypedListAddsInsertsAndDeletesInOrder) {
    pt::tpodlist<int> list;
    for (int i = 0; i < 100; ++i) list.add(i);
    list.ins(0, -1);
    // The -1 at the front moved each value up one index, so index 50 holds 49.
    list.del(50);  // removes the value 49
    ASSERT_EQ(list.get_count(), 100);
    EXPECT_EQ(list[0], -1);
    EXPECT_EQ(list[49], 48);
    EXPECT_EQ(list[50], 50);
    EXPECT_EQ(list[99], 99);
    long sum = 0;
    for (int v : list) sum += v;
    // 0 to 99 add up to 4950; with -1 added and 49 gone, 4900 is left.
    EXPECT_EQ(sum, 4950 - 1 - 49);
}

TEST(PodListTest, AddingACopyOfItsOwnItemSurvivesTheMove) {
    pt::tpodlist<Cell> list;
    list.add(Cell{42, 7});
    // An add that moved the block before reading its argument could copy from freed memory.
    for (int i = 0; i < 50; ++i) list.add(list[0]);  // source lies in the block that moves
    for (int i = 0; i < list.get_count(); ++i) {
        EXPECT_EQ(list[i].a, 42u);
        EXPECT_EQ(list[i].b, 7u);
    }
}

TEST(PodListTest, BadIndexAndBadSizeAreRejected) {
    EXPECT_THROW(pt::_podlist(0), std::invalid_argument);
    pt::_podlist list(8);
    list.set_count(2);
    EXPECT_THROW(list.doget(2), std::out_of_range);
    EXPECT_THROW(list.doget(-1), std::out_of_range);
    // With two items, 3 lies beyond even the end position.
    EXPECT_THROW(list.doins(3), std::out_of_range);
    EXPECT_THROW(list.set_count(-1), std::out_of_range);
}

}  // namespace
