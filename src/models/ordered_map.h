#pragma once
// A map that keeps insertion order, as the project's page and tolerance maps must:
// the controllers iterate them and the order is visible (page order, per-type choices).
// References to values stay valid while other keys are inserted or erased.
#include <list>
#include <map>
#include <optional>
#include <utility>

namespace models {

template <typename K, typename V>
class OrderedMap {
public:
    using value_type = std::pair<const K, V>;
    using iterator = typename std::list<value_type>::iterator;
    using const_iterator = typename std::list<value_type>::const_iterator;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<std::pair<K, V>> init) {
        for (const auto& [k, v] : init) (*this)[k] = v;
    }
    OrderedMap(const OrderedMap& other) { *this = other; }
    OrderedMap(OrderedMap&&) noexcept = default;
    OrderedMap& operator=(const OrderedMap& other) {
        if (this != &other) {
            clear();
            for (const auto& [k, v] : other) insert_or_assign(k, v);
        }
        return *this;
    }
    OrderedMap& operator=(OrderedMap&&) noexcept = default;

    iterator begin() { return items_.begin(); }
    iterator end() { return items_.end(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }

    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    bool contains(const K& key) const { return index_.count(key) != 0; }
    void clear() {
        index_.clear();
        items_.clear();
    }

    iterator find(const K& key) {
        auto it = index_.find(key);
        return it == index_.end() ? items_.end() : it->second;
    }
    const_iterator find(const K& key) const {
        auto it = index_.find(key);
        return it == index_.end() ? items_.cend() : const_iterator(it->second);
    }

    // Inserts a default value at the end when the key is absent.
    V& operator[](const K& key) {
        auto it = index_.find(key);
        if (it != index_.end()) return it->second->second;
        items_.emplace_back(key, V{});
        auto last = std::prev(items_.end());
        index_.emplace(key, last);
        return last->second;
    }

    V& insert_or_assign(const K& key, V value) {
        V& slot = (*this)[key];
        slot = std::move(value);
        return slot;
    }

    const V* get(const K& key) const {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &it->second->second;
    }
    V* get(const K& key) {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &it->second->second;
    }
    V value(const K& key, V fallback = V{}) const {
        const V* v = get(key);
        return v ? *v : fallback;
    }

    // Absent keys are allowed.
    bool erase(const K& key) {
        auto it = index_.find(key);
        if (it == index_.end()) return false;
        items_.erase(it->second);
        index_.erase(it);
        return true;
    }

    bool operator==(const OrderedMap& other) const {
        if (size() != other.size()) return false;
        auto a = begin();
        auto b = other.begin();
        for (; a != end(); ++a, ++b)
            if (!(a->first == b->first) || !(a->second == b->second)) return false;
        return true;
    }

private:
    std::list<value_type> items_;
    std::map<K, iterator> index_;
};

}  // namespace models
