/*
 * Reads the tool's lsjson output into a SideListing and runs the listing command for one side.
 * list_side builds the command with list_argv and runs it through run_side_query. parse_listing
 * then sorts the entries into folders and files and converts each ModTime with
 * rfc3339_nanoseconds.
 */
#include "rclone_manager/side_listing.h"

#include <chrono>

#include "json/json.h"

namespace rclone_manager {

namespace {

// The number of `width` digits at `pos`, or none.
std::optional<int> digits_at(std::string_view text, std::size_t pos, std::size_t width) {
  // Checking the width first keeps every read inside the text; four digits give at most 9999,
  // which fits an int.
  if (pos + width > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = pos; i < pos + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::optional<std::int64_t> rfc3339_nanoseconds(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS, then optional fraction, then Z or ±HH:MM.
  const auto year = digits_at(text, 0, 4), month = digits_at(text, 5, 2), day = digits_at(text, 8, 2);
  const auto hour = digits_at(text, 11, 2), minute = digits_at(text, 14, 2), second = digits_at(text, 17, 2);
  // A length of at least 20 keeps position 19, read by the fraction check, inside the text.
  if (!year || !month || !day || !hour || !minute || !second || text.size() < 20 || text[4] != '-' ||
      text[7] != '-' || (text[10] != 'T' && text[10] != 't') || text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year{*year}, std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  // year_month_day rejects dates such as February 30; a second of 60 is let through for a leap
  // second.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;

  std::size_t pos = 19;
  std::int64_t fraction_ns = 0;
  if (text[pos] == '.') {
    // Each digit is worth a tenth of the one before, starting at 100 ms in nanoseconds; ".359"
    // gives 359,000,000. After nine digits the scale is 0, so further digits add nothing.
    std::int64_t scale = 100'000'000;
    std::size_t count = 0;
    for (++pos; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos, ++count) {
      fraction_ns += (text[pos] - '0') * scale;
      scale /= 10;
    }
    // A dot with no digits after it is rejected.
    if (count == 0) return std::nullopt;
  }
  std::int64_t offset_s = 0;
  // The zone must end the text: "Z" as its last character or "±HH:MM" as its last six, so any
  // trailing text rejects the time.
  if (pos + 1 == text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
    // UTC
  } else if (pos + 6 == text.size() && (text[pos] == '+' || text[pos] == '-') && text[pos + 3] == ':') {
    const auto off_h = digits_at(text, pos + 1, 2), off_m = digits_at(text, pos + 4, 2);
    if (!off_h || !off_m || *off_h > 23 || *off_m > 59) return std::nullopt;
    // The offset is subtracted below to reach UTC; "23:07:03+01:00" gives 3600 and becomes
    // 22:07:03 UTC.
    offset_s = (*off_h * 3600 + *off_m * 60) * (text[pos] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  // sys_days counts days from 1970-01-01, negative before it.
  const std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
  // A second of 60 simply rolls into the next minute.
  const std::int64_t seconds = days * 86400 + *hour * 3600 + *minute * 60 + *second - offset_s;
  return seconds * 1'000'000'000 + fraction_ns;
}

util::Result<SideListing> parse_listing(std::string_view lsjson_output) {
  const auto value = json::parse_strict(lsjson_output);
  if (!value || !value->is_array()) return util::Error{"the file listing could not be read"};
  SideListing listing;
  listing.files.reserve(value->size());
  for (const auto& entry : *value) {
    if (!entry.is_object()) return util::Error{"the file listing could not be read"};
    const auto path = entry.find("Path");
    if (path == entry.end() || !path->is_string()) return util::Error{"the file listing could not be read"};
    // Only a boolean IsDir that is true makes a folder; a missing or non-boolean IsDir counts as a
    // file.
    if (const auto dir = entry.find("IsDir"); dir != entry.end() && dir->is_boolean() && dir->get<bool>()) {
      listing.folders.push_back(path->get<std::string>());
      continue;
    }
    // A Size that is not an integer leaves -1, and an unreadable ModTime leaves no time; neither
    // fails the listing.
    ListedFile file{path->get<std::string>(), -1, std::nullopt};
    if (const auto size = entry.find("Size"); size != entry.end() && size->is_number_integer()) {
      file.size = size->get<std::int64_t>();
    }
    if (const auto time = entry.find("ModTime"); time != entry.end() && time->is_string()) {
      file.mod_time_ns = rfc3339_nanoseconds(time->get<std::string>());
    }
    listing.files.push_back(std::move(file));
  }
  return listing;
}

std::vector<std::string> list_argv(const PassSides& sides, const std::string& side) {
  std::vector<std::string> argv = sides.tool;
  // The side is passed as the tool names it, so the same command lists either the local path or
  // the remote.
  argv.insert(argv.end(), {"lsjson", "-R", "--no-mimetype", side});
  argv.insert(argv.end(), sides.backend_options.begin(), sides.backend_options.end());
  return argv;
}

util::Result<SideListing> list_side(const PassSides& sides, const std::string& side) {
  auto output = run_side_query(list_argv(sides, side));
  if (!output) return util::Error{output.error()};
  // The tool's failure is handed on as it is; output that cannot be parsed gives parse_listing's
  // own error.
  return parse_listing(*output);
}

}  // namespace rclone_manager
