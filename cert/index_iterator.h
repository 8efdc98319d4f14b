#pragma once

#include <QtGlobal>

namespace cert {

// Helpers for the packed lists that read like the Qt containers they replace.

// A forward iterator over a list that makes its values on demand by index (List::at), for the
// packed lists that read like the Qt containers they replace.
template <typename List>
class IndexIterator {
public:
    IndexIterator(const List* list, qsizetype i) : list_(list), i_(i) {}
    auto operator*() const { return list_->at(i_); }
    IndexIterator& operator++() {
        ++i_;
        return *this;
    }
    bool operator==(const IndexIterator& other) const { return i_ == other.i_; }
    bool operator!=(const IndexIterator& other) const { return i_ != other.i_; }

private:
    const List* list_;
    qsizetype i_;
};

// True when the two lists hold equal values in the same order (lists read by index).
template <typename A, typename B>
bool sameElements(const A& a, const B& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a.at(i) != b.at(i))
            return false;
    }
    return true;
}

// The values of a list read by index, as a Qt container of them.
template <typename Out, typename List>
Out collectElements(const List& list) {
    Out out;
    out.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i)
        out.append(list.at(i));
    return out;
}

}  // namespace cert
