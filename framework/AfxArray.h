// Growable array of the framework layer (CArray<TYPE, ARG_TYPE>).
#pragma once

#include <vector>

// A thin layer over std::vector with int indices; no member checks its index, so i and i+n must
// lie within the array (InsertAt also accepts i equal to GetSize()).
template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray {
public:
    int GetSize() const { return static_cast<int>(_items.size()); }
    int GetCount() const { return GetSize(); }
    bool IsEmpty() const { return _items.empty(); }
    // Returns the index of the new item: the size after the push minus one, so the first item
    // added gets 0.
    int Add(ARG_TYPE item) { _items.push_back(item); return GetSize() - 1; }
    void RemoveAll() { _items.clear(); }
    void RemoveAt(int i, int n = 1) { _items.erase(_items.begin() + i, _items.begin() + i + n); }
    void InsertAt(int i, ARG_TYPE item) { _items.insert(_items.begin() + i, item); }
    void SetSize(int n) { _items.resize(n); }
    const TYPE& GetAt(int i) const { return _items[i]; }
    TYPE& ElementAt(int i) { return _items[i]; }
    void SetAt(int i, ARG_TYPE item) { _items[i] = item; }
    TYPE& operator[](int i) { return _items[i]; }
    const TYPE& operator[](int i) const { return _items[i]; }

private:
    std::vector<TYPE> _items;
};
