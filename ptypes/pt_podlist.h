// pt_podlist.h - pt::_podlist, a growable array of plain (trivially
// copyable) items whose size is fixed when the list is made, and
// pt::tpodlist<T>, its typed face.
//
// Items live in one contiguous block; adding may move the block, so item
// addresses stay valid only until the next change of count or capacity.
// Not thread-safe.
#ifndef CORVANE_PT_PODLIST_H
#define CORVANE_PT_PODLIST_H

#include <cstddef>
#include <type_traits>
#include <vector>

namespace pt {

class _podlist {
public:
    // REQUIRES: itemsize > 0.
    explicit _podlist(int itemsize);

    _podlist(const _podlist&) = default;
    _podlist& operator=(const _podlist&) = default;

    int get_itemsize() const { return itemsize_; }
    int get_count() const { return count_; }
    int get_capacity() const;

    // Reserves room for newcap items; never drops items (a capacity below
    // the count is raised to the count).
    void set_capacity(int newcap);

    // Makes room for at least one more item, growing the capacity in steps
    // that keep repeated appends cheap.
    void grow();

    // Changes the count. New items are zero-filled when zero is true; they
    // are zero-filled in this implementation anyway, so no item ever holds
    // stale bytes. Shrinking drops the items beyond newcount.
    void set_count(int newcount, bool zero = false);

    void clear() { set_count(0); }

    // Address of item index. REQUIRES: 0 <= index < get_count().
    void* doget(int index);
    const void* doget(int index) const;

    // Appends one zero-filled item and returns its address.
    void* doadd();
    // Appends a copy of the itemsize bytes at item.
    void* doadd(const void* item);
    // Inserts one zero-filled item before index and returns its address.
    void* doins(int index);
    // Removes item index; later items move down by one.
    void dodel(int index);

private:
    std::size_t offset(int index) const;

    int itemsize_;
    int count_ = 0;
    std::vector<unsigned char> data_;
};

// Typed face of _podlist for trivially copyable items.
template <class T>
class tpodlist : public _podlist {
    static_assert(std::is_trivially_copyable_v<T>, "tpodlist holds plain items only");

public:
    tpodlist() : _podlist(static_cast<int>(sizeof(T))) {}

    T& operator[](int index) { return *static_cast<T*>(doget(index)); }
    const T& operator[](int index) const { return *static_cast<const T*>(doget(index)); }

    T& add(const T& item) { return *static_cast<T*>(doadd(&item)); }
    T& ins(int index, const T& item) {
        T* slot = static_cast<T*>(doins(index));
        *slot = item;
        return *slot;
    }
    void del(int index) { dodel(index); }

    T* begin() { return get_count() ? &(*this)[0] : nullptr; }
    T* end() { return begin() + get_count(); }
    const T* begin() const { return get_count() ? &(*this)[0] : nullptr; }
    const T* end() const { return begin() + get_count(); }
};

}  // namespace pt

#endif  // CORVANE_PT_PODLIST_H
