// pt_objlist.h - pt::tobjlist<T>, an owning list of object pointers.
//
// The list owns every item stored in it: an item is deleted when the list
// drops it (set_count shrinking, doput replacing it, del, clear, the list's
// own destruction). Slots may be empty (null); users of the list skip them.
// Items are read by index with the count beside them.
//
// Not thread-safe: whoever shares a list between threads guards it.
#ifndef CORVANE_PT_OBJLIST_H
#define CORVANE_PT_OBJLIST_H

#include <cassert>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace pt {

template <class T>
class tobjlist {
public:
    // ownership is always on; the flag is kept for the library's call form.
    explicit tobjlist(bool ownobjects = true) {
        assert(ownobjects);
        (void)ownobjects;
    }
    ~tobjlist() { clear(); }

    tobjlist(const tobjlist&) = delete;
    tobjlist& operator=(const tobjlist&) = delete;

    int get_count() const { return static_cast<int>(items_.size()); }

    // Grows with empty slots or shrinks, deleting the items beyond newcount
    // (from the last one backwards). set_count(0) deletes every item.
    void set_count(int newcount) {
        assert(newcount >= 0);
        const auto n = static_cast<std::size_t>(newcount < 0 ? 0 : newcount);
        while (items_.size() > n) {
            std::unique_ptr<T> last(items_.back());
            items_.pop_back();
        }
        items_.resize(n, nullptr);
    }

    int get_capacity() const { return static_cast<int>(items_.capacity()); }
    void set_capacity(int newcap) {
        if (newcap > 0) items_.reserve(static_cast<std::size_t>(newcap));
    }

    // REQUIRES: 0 <= index < get_count(). The slot may be empty (null).
    T* get(int index) const { return items_.at(checked(index)); }
    T* operator[](int index) const { return get(index); }

    // Stores item at index and deletes the item it replaces (unless it is
    // the same pointer). REQUIRES: 0 <= index < get_count().
    void doput(int index, T* item) {
        T*& slot = items_.at(checked(index));
        if (slot == item) return;
        std::unique_ptr<T> old(slot);
        slot = item;
    }
    void put(int index, T* item) { doput(index, item); }

    // Appends item; returns its index.
    int add(T* item) {
        items_.push_back(item);
        return get_count() - 1;
    }

    // Inserts item before index (index == get_count() appends).
    void ins(int index, T* item) {
        const auto i = static_cast<std::size_t>(index);
        assert(index >= 0 && i <= items_.size());
        items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(i), item);
    }

    // Removes the slot and deletes its item.
    void del(int index) { std::unique_ptr<T> old(remove(index)); }

    // Removes the slot and hands its item to the caller, who then owns it.
    T* remove(int index) {
        const std::size_t i = checked(index);
        T* item = items_.at(i);
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
        return item;
    }
    T* pop() { return remove(get_count() - 1); }

    // Empties a slot without deleting its item; the caller owns it then.
    T* release(int index) {
        T*& slot = items_.at(checked(index));
        return std::exchange(slot, nullptr);
    }

    // Index of item, or -1.
    int indexof(const T* item) const {
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (items_[i] == item) return static_cast<int>(i);
        return -1;
    }

    void clear() { set_count(0); }

    // Exchanges the contents of two lists (no item is deleted).
    void swap(tobjlist& other) noexcept { items_.swap(other.items_); }

private:
    static std::size_t checked(int index) {
        assert(index >= 0);
        // A negative index becomes a huge one, which at() rejects.
        return static_cast<std::size_t>(index);
    }

    std::vector<T*> items_;
};

}  // namespace pt

#endif  // CORVANE_PT_OBJLIST_H
