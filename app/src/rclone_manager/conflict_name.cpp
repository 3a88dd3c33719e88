#include "rclone_manager/conflict_name.h"

#include <ctime>

#include "util/utf8.h"

namespace rclone_manager {

namespace {

// The longest start of `text` that takes at most `max_bytes` and ends on a character boundary. Ill-formed
// bytes count as characters of their own, so a name the tool passes through unchanged is still cut.
std::string_view prefix_within(std::string_view text, std::size_t max_bytes) {
  std::size_t end = 0;
  while (end < text.size()) {
    const auto cp = util::decode_at(text, end);
    const std::size_t next = end + (cp ? cp->length : 1);
    if (next > max_bytes) break;
    end = next;
  }
  return text.substr(0, end);
}

}  // namespace

std::string conflict_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char stamp[32] = "";
  if (localtime_r(&now, &local) != nullptr) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H-%M", &local);
  return stamp;
}

std::string conflict_name(std::string_view path, std::string_view stamp,
                          const std::function<bool(const std::string&)>& is_taken) {
  const std::size_t slash = path.rfind('/');
  const std::string_view folder = slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash + 1);
  const std::string_view name = path.substr(folder.size());

  for (unsigned number = 1;; ++number) {
    const std::string tag =
        " (server copy " + std::string(stamp) + (number > 1 ? " " + std::to_string(number) : "") + ")";
    std::string_view stem = name;
    std::string_view extension;
    // A dot file (".profile") has no extension; neither has a name whose "extension" would not leave room
    // for a character of the stem.
    if (const std::size_t dot = name.rfind('.');
        dot != std::string_view::npos && dot > 0 && name.size() - dot + tag.size() < kMaxNameBytes) {
      stem = name.substr(0, dot);
      extension = name.substr(dot);
    }
    const std::size_t used = tag.size() + extension.size();
    const std::size_t room = used < kMaxNameBytes ? kMaxNameBytes - used : 0;
    std::string candidate = std::string(folder) + std::string(prefix_within(stem, room)) + tag + std::string(extension);
    if (!is_taken(candidate)) return candidate;
  }
}

}  // namespace rclone_manager
