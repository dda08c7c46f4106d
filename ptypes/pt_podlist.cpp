/*
 * Keeps items as raw bytes in one vector and reaches them by multiplying the item number by the
 * item size. The vector's size stays equal to count_ times itemsize_, so whatever changes one must
 * change the other. Appending and inserting call grow() first, then add zeroed bytes and return
 * the slot through doget(), whose bounds check in offset() throws on a bad index.
 */
#include "pt_podlist.h"

#include <cassert>
#include <cstring>
#include <stdexcept>

namespace pt {

_podlist::_podlist(int itemsize) : itemsize_(itemsize) {
    if (itemsize <= 0) throw std::invalid_argument("pt::_podlist: item size must be positive");
}

int _podlist::get_capacity() const {
    return static_cast<int>(data_.capacity() / static_cast<std::size_t>(itemsize_));
}

void _podlist::set_capacity(int newcap) {
    // Also catches a negative newcap before the unsigned casts. reserve() never shrinks, so a
    // smaller request leaves the block alone.
    if (newcap < count_) newcap = count_;
    data_.reserve(static_cast<std::size_t>(newcap) * static_cast<std::size_t>(itemsize_));
}

void _podlist::grow() {
    const int cap = get_capacity();
    if (count_ < cap) return;
    // Small lists grow by a few items, larger ones by half of what they hold.
    const int delta = cap < 64 ? (cap < 8 ? 4 : 16) : cap / 2;
    // From capacity 0 this asks for 4, from 8 for 24, from 64 for 96.
    set_capacity(cap + delta);
}

void _podlist::set_count(int newcount, bool zero) {
    (void)zero;  // growth always zero-fills (see the header)
    if (newcount < 0) throw std::out_of_range("pt::_podlist: negative count");
    // Reserves just the requested count; doadd() gets its spare room from calling grow()
    // beforehand.
    if (newcount > get_capacity()) set_capacity(newcount);
    data_.resize(static_cast<std::size_t>(newcount) * static_cast<std::size_t>(itemsize_), 0);
    count_ = newcount;
}

std::size_t _podlist::offset(int index) const {
    if (index < 0 || index >= count_) throw std::out_of_range("pt::_podlist: index out of range");
    return static_cast<std::size_t>(index) * static_cast<std::size_t>(itemsize_);
}

void* _podlist::doget(int index) { return data_.data() + offset(index); }
const void* _podlist::doget(int index) const { return data_.data() + offset(index); }

void* _podlist::doadd() {
    grow();
    set_count(count_ + 1);
    return doget(count_ - 1);
}

void* _podlist::doadd(const void* item) {
    // item may point into this list: copy it out before the block moves.
    std::vector<unsigned char> copy(static_cast<const unsigned char*>(item),
                                    static_cast<const unsigned char*>(item) + itemsize_);
    void* slot = doadd();
    std::memcpy(slot, copy.data(), copy.size());
    return slot;
}

void* _podlist::doins(int index) {
    if (index < 0 || index > count_) throw std::out_of_range("pt::_podlist: index out of range");
    grow();
    // Taken after grow(), since a reallocation would invalidate the iterator. An index equal to
    // count_ appends.
    const auto at = data_.begin() + static_cast<std::ptrdiff_t>(index) * itemsize_;
    data_.insert(at, static_cast<std::size_t>(itemsize_), 0);
    ++count_;
    return doget(index);
}

void _podlist::dodel(int index) {
    // Throws before anything changes, also for index == count_.
    const std::size_t at = offset(index);
    const auto first = data_.begin() + static_cast<std::ptrdiff_t>(at);
    data_.erase(first, first + itemsize_);
    --count_;
}

}  // namespace pt
