#pragma once
// Objects the shell holds for pages, by the ids it hands them; main thread only.
#include <any>
#include <cstdint>
#include <map>

namespace shell {

class ResourceTable {
 public:
  std::uint64_t add(std::any value) {
    items_.emplace(++last_, std::move(value));
    return last_;
  }
  template <class T>
  const T* get(std::uint64_t id) const {
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : std::any_cast<T>(&it->second);
  }
  // False when there is no such resource.
  bool close(std::uint64_t id) { return items_.erase(id) > 0; }

 private:
  std::map<std::uint64_t, std::any> items_;
  std::uint64_t last_ = 0;
};

}  // namespace shell
