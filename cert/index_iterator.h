#pragma once

#include <QtGlobal>

namespace cert {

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

}  // namespace cert
