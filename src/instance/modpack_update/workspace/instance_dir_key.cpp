/*
 * Splits a path's text into components in one pass over its characters, without looking at the
 * disk.
 */
#include "instance/modpack_update/workspace/instance_dir_key.hpp"

namespace olvex::instance::modpack_update {

InstanceDirKey instance_dir_key(const std::filesystem::path& directory) {
  const std::string& text = directory.native();
  InstanceDirKey key;
  if (!text.empty() && (text.front() == '/' || text.front() == '\\')) key.emplace_back("/");
  std::string component;
  const auto close = [&] {
    if (!component.empty() && component != ".") key.push_back(std::move(component));
    // A moved-from string has an unspecified value, so it is emptied before the next component.
    component.clear();
  };
  for (const char c : text) {
    if (c == '/' || c == '\\') {
      close();
    } else {
      component.push_back(c);
    }
  }
  close();
  return key;
}

}  // namespace olvex::instance::modpack_update
