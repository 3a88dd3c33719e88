#include "rclone_manager/line_splitter.h"

namespace rclone_manager {

void LineSplitter::feed(std::string_view bytes, const Sink& sink) {
  while (!bytes.empty()) {
    const std::size_t lf = bytes.find('\n');
    const std::size_t take = lf == std::string_view::npos ? bytes.size() : lf;
    pending_.append(bytes.substr(0, take));
    while (pending_.size() > max_line_) {
      std::size_t cut = max_line_;
      // Back up over at most three continuation bytes so that a character is not split in two.
      for (int i = 0; i < 3 && cut > 1 && (static_cast<unsigned char>(pending_[cut]) & 0xC0) == 0x80; ++i) --cut;
      if ((static_cast<unsigned char>(pending_[cut]) & 0xC0) == 0x80) cut = max_line_;
      sink(std::string_view(pending_).substr(0, cut));
      pending_.erase(0, cut);
    }
    if (lf == std::string_view::npos) return;
    std::string_view line(pending_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    sink(line);
    pending_.clear();
    bytes.remove_prefix(lf + 1);
  }
}

void LineSplitter::finish(const Sink& sink) {
  if (pending_.empty()) return;
  sink(pending_);
  pending_.clear();
}

}  // namespace rclone_manager
