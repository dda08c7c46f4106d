// Ownership rules of pt::tobjlist, observed through an instance counter.
#include <gtest/gtest.h>

#include "ptypes.h"

namespace {

// Counts constructions and deletions so that the tests can see when pt::tobjlist deletes an item
// and when it gives one away. The fixture zeroes the counters before each test and afterwards
// expects no live item. The tests then follow pointers through resizing, replacing, removing,
// swapping and refused calls, with null standing for an empty slot.
struct Counted {
    explicit Counted(int v) : value(v) { ++alive; }
    ~Counted() {
        --alive;
        ++deleted;
    }
    // A copy made by the default constructor would not raise alive, yet its destructor would lower
    // it, so copying is ruled out.
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    int value;
    static inline int alive = 0;
    static inline int deleted = 0;
};

// TearDown runs after the test body has returned, when its local lists and unique_ptrs are already
// destroyed, so anything still alive was leaked.
class ObjListTest : public ::testing::Test {
protected:
    void SetUp() override { Counted::alive = Counted::deleted = 0; }
    void TearDown() override { EXPECT_EQ(Counted::alive, 0) << "an item leaked"; }
};

TEST_F(ObjListTest, GrowingAddsEmptySlotsAndShrinkingDeletesTheDroppedItems) {
    pt::tobjlist<Counted> list(true);
    list.set_count(4);
    ASSERT_EQ(list.get_count(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(list[i], nullptr);
    for (int i = 0; i < 4; ++i) list.doput(i, new Counted(i));
    // Drops slots 2 and 3, which accounts for the two deletions.
    list.set_count(2);
    EXPECT_EQ(list.get_count(), 2);
    EXPECT_EQ(Counted::deleted, 2);
    EXPECT_EQ(list[0]->value, 0);
    EXPECT_EQ(list[1]->value, 1);
    list.set_count(0);
    EXPECT_EQ(list.get_count(), 0);
    EXPECT_EQ(Counted::alive, 0);
}

TEST_F(ObjListTest, DoputDeletesTheItemItReplacesButNotTheSameItem) {
    pt::tobjlist<Counted> list;
    list.set_count(1);
    auto* first = new Counted(1);
    list.doput(0, first);
    list.doput(0, first);  // storing the same pointer again keeps it alive
    EXPECT_EQ(Counted::deleted, 0);
    list.doput(0, new Counted(2));
    EXPECT_EQ(Counted::deleted, 1);
    EXPECT_EQ(list.get(0)->value, 2);
    list.doput(0, nullptr);
    EXPECT_EQ(Counted::alive, 0);
}

TEST_F(ObjListTest, DestructionDeletesEveryItemAndSkipsEmptySlots) {
    {
        pt::tobjlist<Counted> list;
        list.add(new Counted(1));
        list.add(nullptr);
        list.add(new Counted(3));
        EXPECT_EQ(list.get_count(), 3);
    }
    // Three slots but two deletions, since the middle one held null.
    EXPECT_EQ(Counted::deleted, 2);
}

TEST_F(ObjListTest, RemoveAndReleaseHandOwnershipToTheCaller) {
    pt::tobjlist<Counted> list;
    list.add(new Counted(1));
    list.add(new Counted(2));
    list.add(new Counted(3));
    std::unique_ptr<Counted> removed(list.remove(0));
    EXPECT_EQ(removed->value, 1);
    EXPECT_EQ(list.get_count(), 2);
    // remove closed the gap, so item 3 now sits at index 1. release takes the item but keeps its
    // slot, so the count stays 2 and the slot reads null.
    std::unique_ptr<Counted> released(list.release(1));
    EXPECT_EQ(released->value, 3);
    EXPECT_EQ(list.get_count(), 2);
    EXPECT_EQ(list[1], nullptr);
    EXPECT_EQ(Counted::deleted, 0);
    // del both deletes item 2 and closes its slot, leaving just the empty one.
    list.del(0);
    EXPECT_EQ(Counted::deleted, 1);
    EXPECT_EQ(list.get_count(), 1);
}

TEST_F(ObjListTest, SwapMovesItemsWithoutDeletingThem) {
    pt::tobjlist<Counted> a;
    pt::tobjlist<Counted> b;
    a.add(new Counted(7));
    a.swap(b);
    EXPECT_EQ(a.get_count(), 0);
    ASSERT_EQ(b.get_count(), 1);
    EXPECT_EQ(b[0]->value, 7);
    EXPECT_EQ(Counted::deleted, 0);
}

TEST_F(ObjListTest, IndexOutsideTheCountIsRejected) {
    pt::tobjlist<Counted> list;
    list.set_count(2);
    // The limit is the count: with two slots, index 2 is the first one refused.
    EXPECT_THROW(list.get(2), std::out_of_range);
    auto* item = new Counted(1);
    EXPECT_THROW(list.doput(5, item), std::out_of_range);
    delete item;  // a rejected doput does not take the item
}

}  // namespace
